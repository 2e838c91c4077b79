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

# Microsoft's WebView2 SDK (scripts/fetch-webview2-sdk.sh): its COM header for
# every interface and IID, and the x64 loader DLL that ships beside the
# program. The package's static loader is built for MSVC's runtime (security
# cookie, guard checks, thread-safe statics) and does not link with mingw-w64.
set(DESK_WEBVIEW2_SDK_DIR "" CACHE PATH "Microsoft.Web.WebView2 package, unpacked")
if(NOT EXISTS ${DESK_WEBVIEW2_SDK_DIR}/build/native/include/WebView2.h)
  message(FATAL_ERROR "WebView2 SDK not found in '${DESK_WEBVIEW2_SDK_DIR}': "
    "run scripts/fetch-webview2-sdk.sh <folder> and pass -DDESK_WEBVIEW2_SDK_DIR=<folder>")
endif()
# WebView2.h includes "EventToken.h"; mingw-w64 spells the same header in
# lower case.
set(_desk_webview2_compat ${CMAKE_BINARY_DIR}/webview2-compat)
file(MAKE_DIRECTORY ${_desk_webview2_compat})
file(WRITE ${_desk_webview2_compat}/EventToken.h.new "#include <eventtoken.h>\n")
file(COPY_FILE ${_desk_webview2_compat}/EventToken.h.new ${_desk_webview2_compat}/EventToken.h ONLY_IF_DIFFERENT)
add_library(desk_webview2_sdk INTERFACE IMPORTED GLOBAL)
target_include_directories(desk_webview2_sdk SYSTEM INTERFACE
  ${DESK_WEBVIEW2_SDK_DIR}/build/native/include ${_desk_webview2_compat})
set(DESK_WEBVIEW2_LOADER_DLL ${DESK_WEBVIEW2_SDK_DIR}/build/native/x64/WebView2Loader.dll)
