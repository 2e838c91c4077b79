// Looks at another program's windows from inside the same Wine session and
// prints what it sees, one "key=value" line each; can also ask a window to
// close or to change size. Used by test_gui.py.
//   window_probe wait-window <class> <title> <timeout ms>
//   window_probe wait-dialog <title> <timeout ms>
//   window_probe resize <class> <title> <client width> <client height>
//   window_probe show <class> <title> <SW_ command number>
//   window_probe move <class> <title> <x> <y>   (the outer top-left corner)
//   window_probe close <class> <title>
//   window_probe record-url <url>    (stands in for the browser: appends the
//                                     URL to the file named by DESK_URL_RECORD)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND wait_for(const wchar_t* window_class, const wchar_t* title, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    HWND window = FindWindowW(window_class, title);
    if (window && IsWindowVisible(window)) return window;
    if (GetTickCount64() >= deadline) return nullptr;
    Sleep(50);
  }
}

SIZE client_size(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

SIZE outer_size(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void print_children(HWND window) {
  int index = 0;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++index) {
    wchar_t name[128] = {};
    GetClassNameW(child, name, 128);
    const SIZE size = client_size(child);
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
    std::printf("child%d.class=%ls\nchild%d.size=%ldx%ld\nchild%d.origin=%ld,%ld\n", index, name, index, size.cx,
                size.cy, index, rect.left, rect.top);
    std::printf("child%d.style=0x%08lX\nchild%d.class_style=0x%lX\n", index,
                static_cast<unsigned long>(GetWindowLongPtrW(child, GWL_STYLE)), index,
                static_cast<unsigned long>(GetClassLongPtrW(child, GCL_STYLE)));
  }
  std::printf("children=%d\n", index);
}

// Every control of a dialog with its class and text; texts are written with
// \n for line breaks so each stays on one line.
BOOL CALLBACK print_control(HWND control, LPARAM counter) {
  int& index = *reinterpret_cast<int*>(counter);
  wchar_t name[128] = {};
  GetClassNameW(control, name, 128);
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  std::string utf8(text.size() * 4 + 1, '\0');
  utf8.resize(
      static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(),
                                                   static_cast<int>(utf8.size()), nullptr, nullptr)));
  std::string escaped;
  for (char c : utf8) {
    if (c == '\n')
      escaped += "\\n";
    else if (c != '\r')
      escaped += c;
  }
  std::printf("control%d.class=%ls\ncontrol%d.text=%s\n", index, name, index, escaped.c_str());
  ++index;
  return TRUE;
}

int describe_window(HWND window) {
  const SIZE client = client_size(window);
  const SIZE outer = outer_size(window);
  std::printf("found=1\nclient=%ldx%ld\nouter=%ldx%ld\n", client.cx, client.cy, outer.cx, outer.cy);
  RECT rect{};
  GetWindowRect(window, &rect);
  std::printf("origin=%ld,%ld\n", rect.left, rect.top);
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  std::printf("min_track=%ldx%ld\n", limits.ptMinTrackSize.x, limits.ptMinTrackSize.y);
  std::printf("style=0x%08lX\n", static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE)));
  std::printf("foreground=%d\n", GetForegroundWindow() == window);
  print_children(window);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"wait-window" && argc == 5) {
    HWND window = wait_for(argv[2], argv[3], static_cast<DWORD>(_wtoi(argv[4])));
    if (!window) {
      std::printf("found=0\n");
      return 1;
    }
    return describe_window(window);
  }
  if (command == L"wait-dialog" && argc == 4) {
    // Task dialogs are dialog-class windows (#32770).
    HWND dialog = wait_for(L"#32770", argv[2], static_cast<DWORD>(_wtoi(argv[3])));
    if (!dialog) {
      std::printf("found=0\n");
      return 1;
    }
    std::printf("found=1\nowner=%d\n", GetWindow(dialog, GW_OWNER) != nullptr);
    int index = 0;
    EnumChildWindows(dialog, print_control, reinterpret_cast<LPARAM>(&index));
    std::printf("controls=%d\n", index);
    return 0;
  }
  if (command == L"resize" && argc == 6) {
    HWND window = FindWindowW(argv[2], argv[3]);
    if (!window) return 1;
    const SIZE client = client_size(window), outer = outer_size(window);
    const int width = _wtoi(argv[4]) + (outer.cx - client.cx);
    const int height = _wtoi(argv[5]) + (outer.cy - client.cy);
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return describe_window(window);
  }
  if (command == L"show" && argc == 5) {
    HWND window = FindWindowW(argv[2], argv[3]);
    if (!window) return 1;
    ShowWindow(window, _wtoi(argv[4]));
    return describe_window(window);
  }
  if (command == L"move" && argc == 6) {
    HWND window = FindWindowW(argv[2], argv[3]);
    if (!window) return 1;
    SetWindowPos(window, nullptr, _wtoi(argv[4]), _wtoi(argv[5]), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return describe_window(window);
  }
  if (command == L"close" && argc == 4) {
    HWND window = FindWindowW(argv[2], argv[3]);
    if (!window) return 1;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == L"record-url" && argc == 3) {
    wchar_t record[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"DESK_URL_RECORD", record, MAX_PATH)) return 1;
    FILE* file = _wfopen(record, L"a");
    if (!file) return 1;
    std::fprintf(file, "%ls\n", argv[2]);
    std::fclose(file);
    return 0;
  }
  std::fprintf(stderr, "usage: see the comment at the top of window_probe.cpp\n");
  return 2;
}
