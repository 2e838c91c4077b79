#include "platform/win32/webview2_engine.h"

namespace vorlena::shell::win32 {

Result<std::shared_ptr<EngineEnvironment>> Webview2Engine::create_environment(const EnvironmentOptions&) {
  return Error{kNoWebview2Adapter};
}

}  // namespace vorlena::shell::win32
