/*
 * Converts text between UTF-8 and UTF-16 and words system error codes, with each conversion
 * calling Windows once to measure and once to fill.
 */
#include "platform/win32/os/text.h"

#include <cstdio>

namespace vorlena::platform::win32 {

std::wstring to_wide(std::string_view text) {
  // Windows treats a zero length as an error, so empty text returns early. Passing the length
  // means the view needs no terminator.
  if (text.empty()) return {};
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::string system_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The system allocates the buffer, which is copied before LocalFree; without a message it stays
  // null and the text is empty.
  std::wstring message(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  // HRESULTs read better in hex, Win32 codes in decimal.
  char number[16];
  // Code 5 prints as 5 and 0x80070005 in hex; either form has at most 10 characters, so 16
  // suffice.
  snprintf(number, sizeof number, (code & 0x80000000u) ? "0x%08lX" : "%lu", static_cast<unsigned long>(code));
  if (message.empty()) return std::string("os error ") + number;
  return to_utf8(message) + " (os error " + std::string(number) + ")";
}

}  // namespace vorlena::platform::win32
