# Third-party libraries for the Windows cross build. Debian packages them for
# the build machine only, so:
# - nlohmann-json is header-only: only its own folder is exposed to the cross
#   compiler (never all of /usr/include, whose headers are the build machine's);
# - the Brotli decoder is compiled from Debian's source package
#   (scripts/fetch-brotli-source.sh) into a small static library.

set(DESK_HOST_NLOHMANN_DIR /usr/include/nlohmann CACHE PATH "nlohmann-json headers of the build machine")
set(_desk_cross_include ${CMAKE_BINARY_DIR}/cross-include)
if(NOT EXISTS ${DESK_HOST_NLOHMANN_DIR}/json.hpp)
  message(FATAL_ERROR "nlohmann-json not found in ${DESK_HOST_NLOHMANN_DIR} (Debian: nlohmann-json3-dev)")
endif()
file(MAKE_DIRECTORY ${_desk_cross_include})
file(CREATE_LINK ${DESK_HOST_NLOHMANN_DIR} ${_desk_cross_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_desk_cross_include})

set(DESK_BROTLI_SOURCE_DIR "" CACHE PATH "Debian's Brotli source package, unpacked")
if(NOT EXISTS ${DESK_BROTLI_SOURCE_DIR}/c/dec/decode.c)
  message(FATAL_ERROR "Brotli sources not found in '${DESK_BROTLI_SOURCE_DIR}': "
    "run scripts/fetch-brotli-source.sh <folder> and pass -DDESK_BROTLI_SOURCE_DIR=<folder>")
endif()
file(GLOB _desk_brotli_dec_sources
  ${DESK_BROTLI_SOURCE_DIR}/c/common/*.c
  ${DESK_BROTLI_SOURCE_DIR}/c/dec/*.c)
add_library(desk_brotlidec STATIC ${_desk_brotli_dec_sources})
target_include_directories(desk_brotlidec SYSTEM PUBLIC ${DESK_BROTLI_SOURCE_DIR}/c/include)
set_target_properties(desk_brotlidec PROPERTIES C_STANDARD 99)
# The same name as the build machine's pkg-config target, so the core links
# the decoder the same way on both builds.
add_library(PkgConfig::BROTLIDEC ALIAS desk_brotlidec)
