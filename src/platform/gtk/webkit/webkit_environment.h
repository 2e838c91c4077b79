// The engine environment on WebKitGTK: one web context with its data and
// cache folders, cookies and languages, the downloads and permission prompts
// of its pages, and the web views it makes.
#pragma once

#include <memory>

#include "engine/engine.h"

namespace vorlena::platform::gtk {

std::shared_ptr<engine::EngineEnvironment> make_webkit_environment(const engine::EnvironmentOptions& options);

}  // namespace vorlena::platform::gtk
