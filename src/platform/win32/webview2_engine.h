// The engine of the Windows build: the WebView2 loader answers whether a
// runtime is installed; driving the runtime (environment, controller,
// settings, handlers) needs an adapter over Microsoft's WebView2 SDK, which
// this build does not have. See README, "Windows".
#pragma once

#include <memory>

#include "engine/engine.h"
#include "platform/win32/webview2_loader.h"

namespace vorlena::shell::win32 {

inline constexpr char kNoWebview2Adapter[] =
    "this build cannot drive WebView2: it was built without Microsoft's WebView2 SDK and has no engine adapter";

class Webview2Engine final : public Engine {
 public:
  explicit Webview2Engine(Webview2Loader loader) : loader_(loader) {}

  bool runtime_present() override { return loader_.runtime_present(); }

  // Where the adapter plugs in: it creates the environment through the
  // loader's CreateCoreWebView2EnvironmentWithOptions with `options` (the
  // browser arguments, language and data folder), targeting
  // kTargetCompatibleBrowserVersion, and hosts each controller in the
  // NativeParent (the web view's DESK_WEBVIEW host window) it is given.
  Result<std::shared_ptr<EngineEnvironment>> create_environment(const EnvironmentOptions& options) override;

 private:
  Webview2Loader loader_;
};

}  // namespace vorlena::shell::win32
