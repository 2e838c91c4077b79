// The engine of the Windows build: Microsoft Edge WebView2, driven through
// the SDK's COM interfaces (WebView2.h). One environment per data folder,
// one controller per web view hosted in its DESK_WEBVIEW child window.
#pragma once

#include <functional>
#include <memory>

#include "engine/engine.h"
#include "platform/win32/webview2/webview2_loader.h"

namespace vorlena::platform::win32 {

// The engine the compatibility check targets: environments are created for
// this runtime version or a later one.
inline constexpr wchar_t kTargetCompatibleBrowserVersion[] = L"143.0.3650.58";

// Runs work on the UI thread at its next dispatch; callable from any thread.
using UiThreadPoster = std::function<void(std::function<void()>)>;

class Webview2Engine final : public engine::Engine {
 public:
  // Runs on the UI thread: every COM call and every hook happens there;
  // `post` brings answers written on other threads back to it.
  Webview2Engine(Webview2Loader loader, UiThreadPoster post);

  bool runtime_present() override { return loader_.runtime_present(); }

  // Creates the environment through the loader with `options` (data folder,
  // browser arguments, language) and the target version above, and waits
  // for it by pumping this thread's messages. Error: "WebView2 error: " and
  // the system's message.
  Result<std::shared_ptr<engine::EngineEnvironment>> create_environment(
      const engine::EnvironmentOptions& options) override;

 private:
  Webview2Loader loader_;
  std::shared_ptr<const UiThreadPoster> post_;
};

}  // namespace vorlena::platform::win32
