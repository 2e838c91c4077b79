/*
 * Puts WebKitGTK behind the engine interface by passing environment requests on to
 * make_webkit_environment. The engine object keeps no state, so each call yields a separate
 * environment with its own web context.
 */
#include "platform/gtk/webkit/webkit_engine.h"

#include "platform/gtk/webkit/webkit_environment.h"

namespace vorlena::platform::gtk {
namespace {

class WebKitEngine final : public engine::Engine {
 public:
  bool runtime_present() override { return true; }
  Result<std::shared_ptr<engine::EngineEnvironment>> create_environment(
      const engine::EnvironmentOptions& options) override {
    return std::shared_ptr<engine::EngineEnvironment>(make_webkit_environment(options));
  }
};

}  // namespace

std::unique_ptr<engine::Engine> make_webkit_engine() { return std::make_unique<WebKitEngine>(); }

}  // namespace vorlena::platform::gtk
