// Prints the page scripts as the shell renders them, as one JSON object, for
// the page-script tests that run them in Node:
//   desk_render_page_scripts --key K [--platform windows|linux] [--https]
//     [--freeze] [--window-label L] [--webview-label L]
// Output: {"transport": "...", "scripts": [...], "coreParts": [...]}
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/page_scripts/page_scripts.h"

int main(int argc, char** argv) {
  using vorlena::shell::PagePlatform;
  std::string key;
  vorlena::shell::PageScriptSettings settings{PagePlatform::Windows, false, "main", "main", false};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--key" && has_value) {
      key = argv[++i];
    } else if (arg == "--platform" && has_value) {
      const std::string_view name = argv[++i];
      if (name != "windows" && name != "linux") {
        std::cerr << "unknown platform " << name << "\n";
        return 2;
      }
      settings.platform = name == "windows" ? PagePlatform::Windows : PagePlatform::Linux;
    } else if (arg == "--https") {
      settings.use_https_scheme = true;
    } else if (arg == "--freeze") {
      settings.freeze_prototype = true;
    } else if (arg == "--window-label" && has_value) {
      settings.window_label = argv[++i];
    } else if (arg == "--webview-label" && has_value) {
      settings.webview_label = argv[++i];
    } else {
      std::cerr << "usage: " << argv[0]
                << " --key K [--platform windows|linux] [--https] [--freeze] [--window-label L] [--webview-label L]\n";
      return 2;
    }
  }
  const std::string transport = vorlena::shell::render_transport_script(key, settings.platform);
  nlohmann::json out;
  out["transport"] = transport;
  out["scripts"] = vorlena::shell::render_page_scripts(settings, transport);
  out["coreParts"] = vorlena::shell::render_core_script_parts(settings);
  std::cout << out.dump() << "\n";
  return 0;
}
