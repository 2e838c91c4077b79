// The settings compiled into the program: what makes it this program.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/main_window_spec.h"
#include "base/result.h"

namespace vorlena::config {

struct SecuritySettings {
  std::optional<std::string> content_security_policy;               // absent: the local origin adds none
  std::optional<std::map<std::string, std::string>> extra_headers;  // absent: no configured headers
  bool freeze_prototype = false;  // when true, pages get the script that freezes Object.prototype
};

struct AppSettings {
  std::vector<MainWindowSpec> windows;  // created at start, in order, when `create` is set
  SecuritySettings security;
};

// Where the front-end files came from when the program was built.
struct FrontendSource {
  enum class Kind { Folder, Address };
  Kind kind = Kind::Folder;
  std::string value;
};

struct BuildSettings {
  std::optional<FrontendSource> frontend;
};

// How the web engine's runtime reaches the user's machine. Only the fixed
// runtime form matters at run time: it names the folder the engine runs from.
struct EngineInstallMode {
  enum class Kind { DownloadBootstrapper, FixedRuntime };
  Kind kind = Kind::DownloadBootstrapper;
  std::string fixed_runtime_folder;  // FixedRuntime only

  // The folder to point the engine at, when this mode names one.
  std::optional<std::string> runtime_folder() const {
    if (kind == Kind::FixedRuntime) return fixed_runtime_folder;
    return std::nullopt;
  }
};

struct PackagingSettings {
  std::vector<std::string> icons;  // paths relative to the project, in order
  EngineInstallMode engine_install_mode;
};

struct BuiltInSettings {
  std::string product_name;
  std::string version;     // Semantic Versioning text
  std::string identifier;  // reverse-domain application identifier; names the engine's data folder
  AppSettings app;
  BuildSettings build;
  PackagingSettings packaging;
  std::map<std::string, nlohmann::json> extensions;  // per-extension settings; none configured
};

// This program's window: the service's login page, titled "Vorlena",
// 1280 x 800, never smaller than 900 x 600.
Result<MainWindowSpec> vorlena_main_window();

// This program's settings.
Result<BuiltInSettings> vorlena_settings();

}  // namespace vorlena::config
