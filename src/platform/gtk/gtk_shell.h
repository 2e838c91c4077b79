// The Linux shell run: GTK 3 + WebKitGTK 4.1.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "app/shell_services.h"

namespace vorlena::shell::gtk {

// Replaces the engine of the next shell run (a stand-in that reports no
// runtime, for instance). Test builds only; the program never calls it.
void SetEngineForTesting(std::unique_ptr<Engine> engine);

// Adds a document script after the page scripts of every web view of the
// next shell run (a test page's agent). Test builds only.
void AddDocumentScriptForTesting(std::string source);

// Answers application commands in the next shell run (a benchmark's commands,
// for instance); `make` receives that run's channel-data queue, so a command
// can send large bodies on channels as the shell's own commands would. The
// commands still need grants in the run's tables. Test builds only.
using vorlena::shell::ApplicationHandlerMaker;
void SetApplicationHandlerForTesting(ApplicationHandlerMaker make);

}  // namespace vorlena::shell::gtk
