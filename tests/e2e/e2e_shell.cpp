// The shell as the end-to-end tests run it: the program's own code and
// built-in context, with the window pointed at the test's loopback service.
//   desk_e2e_shell --url <address> [--script <file>] [--no-runtime] [--grant-local-listen]
//                  [--key-file <path>]
// --grant-local-listen lets the shell's own origin listen for events, so a
// test page can see the window events (the built-in tables grant nothing).
// --key-file writes the run's invocation key to a new file that only this
// user can read, so a test can look for the key where it must never appear;
// the program itself never writes or shows the key.
#include <fcntl.h>
#include <unistd.h>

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

// Writes `key` to a file that must not exist yet, readable by this user only.
bool write_key_file(const std::string& path, const std::string& key) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  return ::close(fd) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorlena;
  std::string address;
  std::string key_file;
  bool grant_local_listen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--url" && i + 1 < argc) {
      address = argv[++i];
    } else if (arg == "--script" && i + 1 < argc) {
      std::ifstream file(argv[++i], std::ios::binary);
      shell::gtk::AddDocumentScriptForTesting(
          std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    } else if (arg == "--key-file" && i + 1 < argc) {
      key_file = argv[++i];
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
  if (!key_file.empty() && !write_key_file(key_file, key.text())) {
    std::perror("--key-file");
    return 2;
  }
  std::string transport = shell::render_transport_script(key.text(), shell::PagePlatform::Linux);
  auto ran = shell::run_shell(shell::ShellLaunch{std::move(key), std::move(transport), std::move(ctx)});
  if (!ran) {
    std::fprintf(stderr, "error while running vorlena desktop: %s\n", ran.error().message.c_str());
    return 101;
  }
  return 0;
}
