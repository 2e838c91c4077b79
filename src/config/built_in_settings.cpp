/*
 * Supplies the fixed values of this program and its single window. vorlena_settings gets the
 * window from vorlena_main_window and passes on its error, which can only come from parsing the
 * login page's URL.
 */
#include "config/built_in_settings.h"

namespace vorlena::context {

namespace {
constexpr const char* kLoginPage = "https://app.vorlena.com/login";
}  // namespace

Result<MainWindowSpec> vorlena_main_window() {
  Result<WindowUrl> url = WindowUrl::external(kLoginPage);
  if (!url) return url.error();
  MainWindowSpec window;
  window.url = std::move(url).value();
  window.title = "Vorlena";
  window.width = 1280;
  window.height = 800;
  window.min_width = 900;
  window.min_height = 600;
  return window;
}

Result<BuiltInSettings> vorlena_settings() {
  Result<MainWindowSpec> window = vorlena_main_window();
  if (!window) return window.error();

  // Members not assigned below keep their defaults: no content security policy, no extra headers,
  // no prototype freeze.
  BuiltInSettings settings;
  settings.product_name = "Vorlena";
  settings.version = "0.1.0";
  settings.identifier = "com.vorlena.desktop";
  settings.app.windows.push_back(std::move(window).value());
  settings.build.frontend = FrontendSource{FrontendSource::Kind::Folder, "../www"};
  settings.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  return settings;
}

}  // namespace vorlena::context
