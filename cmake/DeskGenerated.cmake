# Generated sources of desk_core: the asset table from www/ and the window icon from icons/.

# The Unicode tables of domain-name processing (tools/gen_unicode_tables.cpp).
set(DESK_UNICODE_TABLES ${CMAKE_CURRENT_BINARY_DIR}/generated/unicode_tables.cpp)
add_custom_command(OUTPUT ${DESK_UNICODE_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND desk_gen_unicode_tables ${DESK_UNICODE_TABLES}
  DEPENDS desk_gen_unicode_tables
  COMMENT "Writing the Unicode tables for domain names"
  VERBATIM)
target_sources(desk_core PRIVATE ${DESK_UNICODE_TABLES})
