// Checks, inside Windows (or Wine), the services the entry takes from the
// system before any window exists: the random source behind the invocation
// key (ProcessPrng, or BCryptGenRandom where bcryptprimitives.dll is missing),
// the context thread with its 8 MiB stack reservation, and the language
// handed to the engine. Prints one "key=value" line per finding and "ok=1"
// when every check passed.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bridge/invocation_key.h"
#include "base/os_thread.h"
#include "platform/win32/os/os_random_win32.h"
#include "platform/win32/win32_shell.h"

namespace {

using vorlena::platform::win32::RandomSource;

bool failed = false;

void check(bool condition, const char* what) {
  std::printf("%s=%d\n", what, condition ? 1 : 0);
  if (!condition) failed = true;
}

bool all_zero(const std::array<std::uint8_t, 32>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Uses about `bytes` of stack; a thread whose reservation is smaller dies of
// a stack overflow here.
__attribute__((noinline)) std::uint8_t use_stack(std::size_t bytes) {
  volatile std::uint8_t* area = static_cast<volatile std::uint8_t*>(__builtin_alloca(bytes));
  for (std::size_t i = 0; i < bytes; i += 4096) area[i] = static_cast<std::uint8_t>(i >> 12);
  return area[bytes - 4096];
}

}  // namespace

int wmain() {
  // The random source the key uses on this system, then the fallback alone.
  std::array<std::uint8_t, 32> first{}, second{};
  auto source = vorlena::platform::win32::fill_random_from_system(first);
  check(source.ok(), "system_source_ok");
  if (source.ok()) {
    std::printf("system_source=%s\n", *source == RandomSource::ProcessPrng ? "ProcessPrng" : "BCryptGenRandom");
  }
  HMODULE primitives = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const bool has_process_prng = primitives && GetProcAddress(primitives, "ProcessPrng");
  std::printf("has_process_prng=%d\n", has_process_prng ? 1 : 0);
  check(source.ok() && (*source == RandomSource::ProcessPrng) == has_process_prng, "source_matches_system");
  check(vorlena::platform::win32::fill_random_fallback(second).ok(), "fallback_ok");
  check(!all_zero(first) && !all_zero(second) && first != second, "bytes_differ");

  // The key as the entry makes it.
  const std::string key = vorlena::bridge::InvocationKey::generate().value().text();
  const std::string other = vorlena::bridge::InvocationKey::generate().value().text();
  std::printf("key=%s\n", key.c_str());
  check(key.size() == 20 && key.find_first_not_of(vorlena::bridge::kZ85Alphabet) == std::string::npos,
        "key_in_alphabet");
  check(key != other, "keys_differ");

  // The context thread: a reservation of exactly 8 MiB, deep enough for 6 MiB
  // of stack, where the main thread's 1 MiB would overflow.
  ULONG_PTR low = 0, high = 0;
  std::uint8_t touched = 0;
  auto failure = vorlena::base::run_on_new_thread(0x800000, "create-generated-context", [&] {
    GetCurrentThreadStackLimits(&low, &high);
    touched = use_stack(6 * 1024 * 1024);
  });
  check(!failure, "thread_ran");
  std::printf("thread_stack_reserved=%lu\n", static_cast<unsigned long>(high - low));
  check(high - low == 0x800000, "thread_stack_is_8MiB");
  check(touched == static_cast<std::uint8_t>((6 * 1024 * 1024 - 4096) >> 12), "thread_used_6MiB");

  GetCurrentThreadStackLimits(&low, &high);
  std::printf("main_stack_reserved=%lu\n", static_cast<unsigned long>(high - low));

  // The engine's language: the user's UI language as a locale name.
  const std::string language = vorlena::platform::win32::user_ui_language();
  std::printf("language=%s\n", language.c_str());
  // A locale name: a lower-case language code, then optional "-" parts ("en-US", "de", "zh-Hans-CN").
  const std::size_t code = language.find('-');
  const std::string primary = language.substr(0, code);
  check(primary.size() >= 2 && primary.size() <= 3 &&
            primary.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos &&
            language.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") ==
                std::string::npos,
        "language_is_locale_name");

  std::printf("ok=%d\n", failed ? 0 : 1);
  return failed ? 1 : 0;
}
