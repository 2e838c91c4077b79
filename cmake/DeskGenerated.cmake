# Generated sources of desk_core: the asset table from www/ and the window icon from icons/.
