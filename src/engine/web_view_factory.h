// Makes the web view of a window: data folder, runtime check, the engine
// environment of the folder, the view with its settings and hooks, the page
// scripts, then the first navigation. Shared by every platform; the platform
// brings the engine and the missing-runtime dialog.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/environment_pool.h"
#include "base/result.h"

namespace vorlena::engine {

inline constexpr std::string_view kMissingRuntimeError =
    "Could not find the webview runtime, make sure it is installed";

// The engine data folder of a web view: the definition's own folder joined
// onto `base` (an absolute one unchanged), else `base`/`identifier`; nothing
// when the platform could not name a base folder.
std::optional<std::filesystem::path> engine_data_folder(const std::optional<std::filesystem::path>& base,
                                                        std::string_view identifier,
                                                        const std::optional<std::filesystem::path>& configured);

// Creates `folder` with every missing parent; the error names the folder and
// the system's reason. The folder holds the login's cookies: on POSIX
// systems it is made 0700, and one that exists with group or other bits is
// tightened to 0700 (Windows folders take the profile's access list).
Result<void> create_data_folder(const std::filesystem::path& folder);

// Everything one web view is made from.
struct WebViewPlan {
  std::string label;
  EnvironmentOptions environment;  // environment.data_folder: from engine_data_folder()
  WebViewSettings settings;
  std::vector<std::string> scripts;  // document scripts, in registration order
  std::string url;                   // the first address, loaded once the scripts are in
};

// Makes the native window a web view lives in (Windows: its host child
// window), once the engine is known to be there.
using NativeHostMaker = std::function<Result<NativeParent>()>;

class WebViewFactory {
 public:
  // `runtime_present` is the run's one answer of engine.runtime_present();
  // `show_missing_runtime_dialog` blocks until the user has closed it.
  WebViewFactory(EnvironmentPool& contexts, bool runtime_present, std::function<void()> show_missing_runtime_dialog)
      : contexts_(contexts),
        runtime_present_(runtime_present),
        show_missing_runtime_dialog_(std::move(show_missing_runtime_dialog)) {}

  // In this order: the data folder, the runtime check (with the dialog), the
  // folder's engine environment, `make_host`, the view in that host, the
  // scripts (registered before going on), the first navigation; a failing
  // step ends it. Errors: the data
  // folder's I/O error as it stands; engine and host failures as
  // "runtime error: " followed by their text (the missing runtime:
  // "runtime error: Could not find the webview runtime, make sure it is installed").
  Result<std::unique_ptr<WebView>> create(const NativeHostMaker& make_host, const WebViewPlan& plan,
                                          WebViewHooks hooks);
  // The same in a native container that exists already.
  Result<std::unique_ptr<WebView>> create(NativeParent parent, const WebViewPlan& plan, WebViewHooks hooks);

 private:
  EnvironmentPool& contexts_;
  const bool runtime_present_;
  std::function<void()> show_missing_runtime_dialog_;
};

}  // namespace vorlena::engine
