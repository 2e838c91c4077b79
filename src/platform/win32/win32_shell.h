// What the Win32 shell run offers beyond app/run.h.
#pragma once

#include <string>

namespace vorlena::platform::win32 {

// The user's default UI language as a locale name ("en-US"; a neutral name
// such as "de" when that is the user's setting); empty when the system has
// none. Handed to the engine as its language.
std::string user_ui_language();

}  // namespace vorlena::platform::win32
