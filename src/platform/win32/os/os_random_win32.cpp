#include "platform/win32/os/os_random_win32.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>

#include "base/os_random.h"
#include "platform/win32/os/text.h"

namespace vorlena::platform::win32 {
namespace {

// ProcessPrng is declared by neither the headers nor the import libraries of
// mingw-w64; its documented signature: BOOL ProcessPrng(PBYTE, SIZE_T).
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// Looked up once. bcryptprimitives.dll has it from Windows 10 on, but Wine 8
// has no bcryptprimitives.dll at all: there BCryptGenRandom, the older
// documented interface to the same system generator, stands in.
ProcessPrngFunction process_prng() {
  static const ProcessPrngFunction function = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return ProcessPrngFunction{nullptr};
    return reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "ProcessPrng")));
  }();
  return function;
}

}  // namespace

Result<void> fill_random_fallback(std::span<std::uint8_t> bytes) {
  NTSTATUS status =
      BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return Error{"BCryptGenRandom failed: " + system_error_text(static_cast<DWORD>(status))};
  return {};
}

Result<RandomSource> fill_random_from_system(std::span<std::uint8_t> bytes) {
  if (ProcessPrngFunction prng = process_prng()) {
    // ProcessPrng always returns TRUE; its result is not examined.
    prng(bytes.data(), bytes.size());
    return RandomSource::ProcessPrng;
  }
  if (auto filled = fill_random_fallback(bytes); !filled) return filled.error();
  return RandomSource::BCryptGenRandom;
}

}  // namespace vorlena::platform::win32

namespace vorlena::base {

Result<void> fill_os_random(std::span<std::uint8_t> out) {
  if (auto filled = platform::win32::fill_random_from_system(out); !filled) return filled.error();
  return {};
}

}  // namespace vorlena::base
