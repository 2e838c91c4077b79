// The Windows program with a second window on a data folder of its own, for
// what only two windows show (one closed while the other's engine is still
// being made). The same shell run as the program's, with the window brought
// through the launch; the stand-in runtime beside it plays the rest.
// Exit status as the program's: 0 after the last window, 101 on a failure.
#include <cstdio>

#include "app/run.h"
#include "bridge/invocation_key.h"
#include "bridge/page_scripts/page_scripts.h"
#include "config/built_in_config.h"

int wmain() {
  using namespace vorlena;
  auto key = bridge::InvocationKey::generate();
  auto config = config::build_built_in_config();
  if (!key || !config) {
    std::fprintf(stderr, "%s\n", !key ? key.error().message.c_str() : config.error().message.c_str());
    return 101;
  }
  config::MainWindowSpec second = config->settings.app.windows.at(0);
  second.label = "second";
  second.title = "Second";
  second.data_directory = "second-profile";
  config->settings.app.windows.push_back(second);

  std::string transport = bridge::render_transport_script(key->text(), bridge::kHostPagePlatform);
  const auto failed = app::run(app::Launch{.key = std::move(*key),
                                           .transport_script = std::move(transport),
                                           .config = std::move(config).value()});
  if (!failed) return 0;
  std::fprintf(stderr, "%s\n", failed->message.c_str());
  return 101;
}
