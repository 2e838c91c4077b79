// The web view host window inside Wine: made in a shown window, it covers
// the client area on top of its siblings, follows the window's resize, and
// hands the focus on to the engine's window inside it. Prints "key=value"
// lines for test_gui.py.
#include <windows.h>

#include <cstdio>

#include "platform/win32/webview_host.h"

namespace {

using vorlena::platform::win32::create_webview_host;
using vorlena::platform::win32::fit_webview_host;

HWND the_host = nullptr;

LRESULT CALLBACK parent_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SIZE && the_host) fit_webview_host(the_host);  // as the shell does
  return DefWindowProcW(window, message, wparam, lparam);
}

void print_host(const char* prefix, HWND parent, HWND host) {
  RECT rect{};
  GetClientRect(host, &rect);
  RECT client{};
  GetClientRect(parent, &client);
  std::printf("%s.size=%ldx%ld\n%s.parent_client=%ldx%ld\n", prefix, rect.right, rect.bottom, prefix, client.right,
              client.bottom);
}

}  // namespace

int wmain() {
  WNDCLASSEXW parent_class{};
  parent_class.cbSize = sizeof parent_class;
  parent_class.lpfnWndProc = parent_procedure;
  parent_class.hInstance = GetModuleHandleW(nullptr);
  parent_class.lpszClassName = L"DeskHostCheck";
  RegisterClassExW(&parent_class);
  HWND parent = CreateWindowExW(0, L"DeskHostCheck", L"host check", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800,
                                600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(parent, SW_SHOW);
  // A sibling made first: the host goes on top of it.
  CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent, nullptr, nullptr, nullptr);

  auto host = create_webview_host(parent, true);
  if (!host) {
    std::printf("error=%s\n", host.error().message.c_str());
    return 1;
  }
  the_host = *host;
  HWND engine = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, the_host, nullptr,
                                nullptr, nullptr);
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);

  wchar_t name[64] = {};
  GetClassNameW(the_host, name, 64);
  std::printf("class=%ls\nstyle=0x%08lX\nclass_style=0x%lX\n", name,
              static_cast<unsigned long>(GetWindowLongPtrW(the_host, GWL_STYLE)),
              static_cast<unsigned long>(GetClassLongPtrW(the_host, GCL_STYLE)));
  RECT rect{};
  GetWindowRect(the_host, &rect);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  std::printf("origin=%ld,%ld\non_top=%d\n", rect.left, rect.top, GetWindow(parent, GW_CHILD) == the_host);
  print_host("created", parent, the_host);

  SetWindowPos(parent, nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
  print_host("resized", parent, the_host);

  SetFocus(the_host);
  std::printf("focus_on_engine=%d\n", GetFocus() == engine);
  DestroyWindow(parent);
  return 0;
}
