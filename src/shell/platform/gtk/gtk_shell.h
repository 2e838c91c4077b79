// The Linux shell run: GTK 3 + WebKitGTK 4.1.
#pragma once

#include <memory>
#include <string>

#include "shell/engine.h"

namespace vorlena::shell::gtk {

// Replaces the engine of the next shell run (a stand-in that reports no
// runtime, for instance). Test builds only; the program never calls it.
void SetEngineForTesting(std::unique_ptr<Engine> engine);

// Adds a document script after the page scripts of every web view of the
// next shell run (a test page's agent). Test builds only.
void AddDocumentScriptForTesting(std::string source);

}  // namespace vorlena::shell::gtk
