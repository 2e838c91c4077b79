// The page half of the page bridge: the scripts the shell registers with every
// web view, to run at the start of each of its documents before the
// document's own scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlena::shell {

// Which engine the scripts talk to. Windows: WebView2, custom scheme N at
// `http://N.localhost/`, path separator "\" and delimiter ";". Linux:
// WebKitGTK, custom scheme N at `N://localhost/`, "/" and ":".
enum class PagePlatform { Windows, Linux };

// The flavour of the platform this program is built for.
#ifdef _WIN32
inline constexpr PagePlatform kHostPagePlatform = PagePlatform::Windows;
#else
inline constexpr PagePlatform kHostPagePlatform = PagePlatform::Linux;
#endif

// "windows" or "linux": the platform name the scripts carry.
std::string_view platform_name(PagePlatform platform);

// A data value as a script expression: JSON.parse of a single-quoted literal
// holding the value's JSON text, with every backslash and single quote
// escaped. Safe for any value, whatever characters it holds.
std::string script_data(const nlohmann::json& value);

// The transport script (the bridge's postMessage), rendered once per run right
// after the invocation key is made. The key is a constant inside the script's
// closure; no page-visible object reveals it.
std::string render_transport_script(std::string_view key, PagePlatform platform);

// What the scripts of one web view depend on.
struct PageScriptSettings {
  PagePlatform platform = PagePlatform::Windows;
  bool use_https_scheme = false;  // the web view's use-https-scheme setting (Windows URL form)
  std::string window_label;
  std::string webview_label;
  bool freeze_prototype = false;  // the built-in configuration's freeze-prototype setting
};

// The parts of the core script in their order: the prototype freeze (only
// when the setting is on), the pattern, the dispatcher, the core functions and
// the event listeners function.
std::vector<std::string> render_core_script_parts(const PageScriptSettings& settings);

// Every script of one web view, in registration order: window.ipc, the
// bootstrap, `transport_script`, the metadata, the core script, then the
// command groups' scripts (path, event, window).
std::vector<std::string> render_page_scripts(const PageScriptSettings& settings, std::string_view transport_script);

}  // namespace vorlena::shell
