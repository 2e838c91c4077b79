(function () {
__DESK_TMPL_GROUP_SCRIPT__
})();
