// The engine interface on WebKitGTK 4.1.
#pragma once

#include <memory>

#include "engine/engine.h"

namespace vorlena::platform::gtk {

// WebKitGTK is linked into the program, so its runtime is always present.
std::unique_ptr<engine::Engine> make_webkit_engine();

}  // namespace vorlena::platform::gtk
