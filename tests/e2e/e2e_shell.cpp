// The shell as the end-to-end tests run it: the program's own code and
// built-in context, with the window pointed at the test's loopback service.
//   desk_e2e_shell --url <address> [--script <file>] [--no-runtime] [--grant-local-listen]
// --grant-local-listen lets the shell's own origin listen for events, so a
// test page can see the window events (the built-in tables grant nothing).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "context/built_in_context.h"
#include "shell/engine.h"
#include "shell/invocation_key.h"
#include "shell/page_scripts.h"
#include "shell/platform/gtk/gtk_shell.h"
#include "shell/shell_run.h"

namespace {

// An engine that is not installed: the shell must show its dialog and fail.
class AbsentEngine final : public vorlena::shell::Engine {
 public:
  bool runtime_present() override { return false; }
  vorlena::Result<std::shared_ptr<vorlena::shell::EngineEnvironment>> create_environment(
      const vorlena::shell::EnvironmentOptions&) override {
    return vorlena::Error{"no engine"};
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vorlena;
  std::string address;
  bool grant_local_listen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--url" && i + 1 < argc) {
      address = argv[++i];
    } else if (arg == "--script" && i + 1 < argc) {
      std::ifstream file(argv[++i], std::ios::binary);
      shell::gtk::AddDocumentScriptForTesting(
          std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    } else if (arg == "--grant-local-listen") {
      grant_local_listen = true;
    } else if (arg == "--no-runtime") {
      shell::gtk::SetEngineForTesting(std::make_unique<AbsentEngine>());
    }
  }

  auto built = context::build_built_in_context();
  if (!built) {
    std::fprintf(stderr, "context: %s\n", built.error().message.c_str());
    return 101;
  }
  context::BuiltInContext ctx = std::move(built).value();
  if (!address.empty()) {
    auto url = context::WindowUrl::external(address);
    if (!url) {
      std::fprintf(stderr, "bad --url: %s\n", url.error().message.c_str());
      return 2;
    }
    ctx.settings.app.windows.at(0).url = std::move(url).value();
  }

  if (grant_local_listen) {
    context::CommandGrant grant;
    grant.context.kind = context::GrantContext::Kind::Local;
    grant.windows = {"*"};
    grant.webviews = {"*"};
    ctx.capabilities.allow_table["plugin:event|listen"].push_back(grant);
  }

  shell::InvocationKey key = shell::InvocationKey::generate();
  std::string transport = shell::render_transport_script(key.text(), shell::PagePlatform::Linux);
  auto ran = shell::run_shell(shell::ShellLaunch{std::move(key), std::move(transport), std::move(ctx)});
  if (!ran) {
    std::fprintf(stderr, "error while running vorlena desktop: %s\n", ran.error().message.c_str());
    return 101;
  }
  return 0;
}
