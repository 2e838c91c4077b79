// UTF-8 (the program's text) and UTF-16 (the Win32 API's text), and the
// system's wording of an error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vorlena::platform::win32 {

std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

// "Access is denied. (os error 5)": the system's own message for a Win32 or
// HRESULT code, then the number.
std::string system_error_text(DWORD code);

}  // namespace vorlena::platform::win32
