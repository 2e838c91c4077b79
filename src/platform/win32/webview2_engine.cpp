#include "platform/win32/webview2_engine.h"

namespace vorlena::platform::win32 {

Result<std::shared_ptr<engine::EngineEnvironment>> Webview2Engine::create_environment(const engine::EnvironmentOptions&) {
  return Error{kNoWebview2Adapter};
}

}  // namespace vorlena::platform::win32
