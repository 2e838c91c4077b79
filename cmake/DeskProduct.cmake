# The product's name and version, in one place: the project's version (top
# CMakeLists.txt) and the name below feed the executable's version block and
# are checked against the compiled-in settings by the unit tests.
set(DESK_PRODUCT_NAME "Vorlena")
set(DESK_PRODUCT_VERSION "${PROJECT_VERSION}")
# The day this version was released (YYYY-MM-DD): the packages' release notes.
set(DESK_RELEASE_DATE "2026-12-14")
# The version block's company name is the product word in lower case.
string(TOLOWER "${DESK_PRODUCT_NAME}" DESK_COMPANY_WORD)

# What the packages say about the program (scripts/package.sh; packaging/).
# The identifier is the compiled-in application identifier: it names the
# user's data folder, the AppStream metadata and the Windows uninstall entry.
set(DESK_APP_IDENTIFIER "com.vorlena.desktop")
set(DESK_PACKAGE_NAME "vorlena-desktop")
set(DESK_PACKAGE_SUMMARY "Vorlena web service in a window of its own")
set(DESK_PACKAGE_HOMEPAGE "https://app.vorlena.com/")
set(DESK_PACKAGE_MAINTAINER "Vorlena <desktop@vorlena.com>")
# Microsoft's page for the WebView2 runtime, which the Windows program needs
# and the installer offers when it is missing.
set(DESK_WEBVIEW2_DOWNLOAD_PAGE "https://developer.microsoft.com/en-us/microsoft-edge/webview2/")
