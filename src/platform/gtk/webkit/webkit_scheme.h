// Custom-scheme requests on WebKitGTK: the engine's request read into the
// engine interface's record (its body without blocking the UI thread), and
// the handler's answer written back.
#pragma once

#include <webkit2/webkit2.h>

#include "engine/engine.h"

namespace vorlena::platform::gtk {

// Hands `request` to `handler` and writes its answer back on the UI thread,
// from whichever thread it comes; without a handler the request fails as
// not found.
void serve_scheme_request(WebKitURISchemeRequest* request, engine::SchemeHandler* handler);

}  // namespace vorlena::platform::gtk
