# Generated sources of the core layers. Included from src/CMakeLists.txt. The
# generators are targets of tools/ (imported from a native build when cross
# building).
set(DESK_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${DESK_GENERATED_DIR})

# The Unicode tables of domain-name processing and of event names
# (tools/gen_unicode_tables.cpp), from the pinned Unicode data, fetched at
# configure time (scripts/fetch-unicode-data.sh) into one folder that every
# build folder shares, as the other fetched sources are: a clean run of the
# test script configures six build folders, and the data is the same for all.
set(DESK_UNICODE_DATA_DIR ${PROJECT_SOURCE_DIR}/build/third_party/unicode-data
  CACHE PATH "The pinned Unicode data, unpacked (fetched when missing or pinned otherwise)")
set(DESK_FETCH_UNICODE_DATA ${PROJECT_SOURCE_DIR}/scripts/fetch-unicode-data.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DESK_FETCH_UNICODE_DATA})
execute_process(COMMAND bash ${DESK_FETCH_UNICODE_DATA} ${DESK_UNICODE_DATA_DIR} RESULT_VARIABLE _desk_fetch_result)
if(NOT _desk_fetch_result EQUAL 0)
  message(FATAL_ERROR "Could not fetch the Unicode data (scripts/fetch-unicode-data.sh)")
endif()
set(DESK_UNICODE_TABLES ${DESK_GENERATED_DIR}/unicode_tables.cpp)
set(DESK_UNICODE_ALNUM ${DESK_GENERATED_DIR}/web/unicode_alnum.inc)
add_custom_command(OUTPUT ${DESK_UNICODE_TABLES} ${DESK_UNICODE_ALNUM}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DESK_GENERATED_DIR}/web
  COMMAND desk_gen_unicode_tables ${DESK_UNICODE_DATA_DIR} ${DESK_UNICODE_TABLES} ${DESK_UNICODE_ALNUM}
  DEPENDS desk_gen_unicode_tables ${DESK_UNICODE_DATA_DIR}/pins.txt
  COMMENT "Writing the Unicode tables from the pinned Unicode data"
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
# The letters and digits of event names (included as "web/unicode_alnum.inc").
target_sources(desk_events PRIVATE ${DESK_UNICODE_ALNUM})
target_include_directories(desk_events PRIVATE ${DESK_GENERATED_DIR})
target_sources(desk_config PRIVATE
  ${DESK_GENERATED_DIR}/desk_assets.cpp
  ${DESK_GENERATED_DIR}/desk_window_icon.cpp)
