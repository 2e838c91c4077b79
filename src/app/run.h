// The hand-over from the entry to the shell, and how a run ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services.h"
#include "bridge/invocation_key.h"
#include "config/built_in_config.h"
#include "engine/engine.h"

namespace vorlena::app {

struct Launch {
  bridge::InvocationKey key;
  std::string transport_script;  // the page bridge's transport script, rendered with `key`
  config::BuiltInConfig config;

  // What tests and benchmarks change in a run; the program leaves them empty.
  // The engine in place of the platform's own (one that reports no runtime, say).
  std::unique_ptr<engine::Engine> engine = nullptr;
  // Document scripts added after the page scripts of every web view.
  std::vector<std::string> extra_document_scripts = {};
  // The answer to application commands (which still need grants).
  ApplicationHandlerMaker application_handler = {};
};

// Why a run failed.
struct RunFailure {
  enum class Kind {
    // The shell could not start (no display, no message window): the entry
    // reports it as the run's error.
    CouldNotStart,
    // The shell failed in its own words ("Failed to setup app: ...", a
    // handler's failure), carried out of the event loop.
    Failed,
  };
  Kind kind;
  std::string message;
};

// Builds the shell, runs the event loop on the calling (main) thread and
// creates the windows of the settings once the loop is ready. Nothing when
// the run ended normally (the last window closed, a quit request).
std::optional<RunFailure> run(Launch launch);

}  // namespace vorlena::app
