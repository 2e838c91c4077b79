# Generated sources of the core layers. Included from src/CMakeLists.txt. The
# generators are targets of tools/ (imported from a native build when cross
# building).
set(DESK_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${DESK_GENERATED_DIR})

# The Unicode tables of domain-name processing (tools/gen_unicode_tables.cpp).
set(DESK_UNICODE_TABLES ${DESK_GENERATED_DIR}/unicode_tables.cpp)
add_custom_command(OUTPUT ${DESK_UNICODE_TABLES}
  COMMAND desk_gen_unicode_tables ${DESK_UNICODE_TABLES}
  DEPENDS desk_gen_unicode_tables
  COMMENT "Writing the Unicode tables for domain names"
  VERBATIM)

# The asset table: every file of www/, compressed, under "/" + its relative path.
file(GLOB_RECURSE DESK_WWW_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/www/*)
add_custom_command(OUTPUT ${DESK_GENERATED_DIR}/desk_assets.cpp
  COMMAND desk_embed_assets ${PROJECT_SOURCE_DIR}/www ${DESK_GENERATED_DIR}/desk_assets.cpp
  DEPENDS desk_embed_assets ${DESK_WWW_FILES}
  COMMENT "Compressing the start page into the asset table"
  VERBATIM)

# The window icon: the first image of icons/icon.ico as 32 x 32 RGBA.
add_custom_command(OUTPUT ${DESK_GENERATED_DIR}/desk_window_icon.cpp
  COMMAND desk_decode_icon ${PROJECT_SOURCE_DIR}/icons/icon.ico ${DESK_GENERATED_DIR}/desk_window_icon.cpp
  DEPENDS desk_decode_icon ${PROJECT_SOURCE_DIR}/icons/icon.ico
  COMMENT "Decoding the window icon"
  VERBATIM)

target_sources(desk_web PRIVATE ${DESK_UNICODE_TABLES})
target_sources(desk_config PRIVATE
  ${DESK_GENERATED_DIR}/desk_assets.cpp
  ${DESK_GENERATED_DIR}/desk_window_icon.cpp)
