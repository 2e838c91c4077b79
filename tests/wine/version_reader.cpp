// Reads a program's version block through the Windows version API, as the
// file properties dialog does, and prints what it finds, one "key=value"
// line each. Run under Wine by test_resources.py.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Loads the whole version block of the file named on the command line into one buffer, then
// queries that buffer for the fixed header, the translation pairs and a set of named strings. A
// bad argument count exits with 2 and an unreadable block with 1. After that, an entry that isn't
// found just prints no line and the exit code stays 0.
void print_utf8(const char* key, const wchar_t* value) {
  char utf8[512] = {};
  // The size passed leaves out the last byte, which stays zero, so the text is terminated even if
  // the value doesn't fit.
  WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
  std::printf("%s=%s\n", key, utf8);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_reader <program.exe>\n");
    return 2;
  }
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(argv[1], &handle);
  if (size == 0) {
    std::printf("error=no version block (%lu)\n", GetLastError());
    return 1;
  }
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, block.data())) {
    std::printf("error=GetFileVersionInfoW failed (%lu)\n", GetLastError());
    return 1;
  }

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query returns a pointer into `block`, not a copy, so the buffer must outlive its use.
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    std::printf("signature=0x%08lX\n", fixed->dwSignature);
    // Each DWORD packs two 16-bit parts, high word first: 0x00010002 and 0x00030004 print as
    // 1.2.3.4.
    auto print_version = [](const char* key, DWORD most, DWORD least) {
      std::printf("%s=%u.%u.%u.%u\n", key, unsigned{HIWORD(most)}, unsigned{LOWORD(most)}, unsigned{HIWORD(least)},
                  unsigned{LOWORD(least)});
    };
    print_version("file_version", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    print_version("product_version", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    std::printf("flags_mask=0x%lX\nflags=0x%lX\nos=0x%08lX\ntype=%lu\nsubtype=%lu\ndate=%lu.%lu\n",
                fixed->dwFileFlagsMask, fixed->dwFileFlags, fixed->dwFileOS, fixed->dwFileType, fixed->dwFileSubtype,
                fixed->dwFileDateMS, fixed->dwFileDateLS);
  }

  WORD* translations = nullptr;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length)) {
    // `length` is in bytes here: 8 bytes make 4 words, so i takes 0 and 2. An odd trailing word is
    // skipped.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
      std::printf("translation=0x%04X/%u\n", translations[i], translations[i + 1]);
    }
  }

  const wchar_t* names[] = {L"CompanyName",    L"FileDescription", L"FileVersion",     L"ProductName",
                            L"ProductVersion", L"LegalCopyright",  L"OriginalFilename"};
  // Each name is a language and a code page in hex, so 040904b0 matches a translation printed as
  // 0x0409/1200. The list is fixed and doesn't depend on the pairs read above.
  const wchar_t* tables[] = {L"000004b0", L"040904b0", L"040904B0", L"04090000"};
  for (const wchar_t* table : tables) {
    for (const wchar_t* name : names) {
      std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
      wchar_t* value = nullptr;
      if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value) {
        char key[96];
        std::snprintf(key, sizeof key, "string.%ls.%ls", table, name);
        print_utf8(key, value);
      }
    }
  }
  return 0;
}
