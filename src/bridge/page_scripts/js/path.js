// The path group: the host's path separator and list delimiter.
'use strict';
window.__DESK_INTERNALS__.plugins.path = {
  sep: __DESK_TMPL_PATH_SEP__,
  delimiter: __DESK_TMPL_PATH_DELIMITER__,
};
