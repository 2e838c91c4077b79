// The WebView2 engine layer answering a custom-scheme request from another
// thread, against the stand-in runtime beside this program: the program's own
// pages are all answered at once, so this test program's "ipc" scheme writes
// its answer from a thread of its own, later. The stand-in's record shows
// how the answer reached the engine (test_webview2.py reads it). Exits when
// the stand-in's script closes the window.
//
// The same program drives the other settings of the engine layer that the
// product's own window never uses, from its environment:
// DESK_CHECK_BACKGROUNDS, a comma-separated list of RRGGBBAA colours: one
// web view for each (each in a window of its own), all on the one
// environment, with that background colour; DESK_CHECK_HTTPS=1 the custom
// schemes at https://N.localhost/. Its "desk" scheme answers at once.
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "engine/engine.h"
#include "platform/win32/ui_thread_window.h"
#include "platform/win32/webview2/webview2_engine.h"
#include "platform/win32/webview_host.h"

namespace {

using namespace vorlena;
using namespace vorlena::engine;
namespace win32 = vorlena::platform::win32;

LRESULT CALLBACK parent_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND make_window(const wchar_t* class_name, WNDPROC procedure, DWORD style, HWND parent) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassW(&window_class);
  return CreateWindowExW(0, class_name, class_name, style, 0, 0, 640, 480, parent, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

std::string variable(const wchar_t* name) {
  wchar_t value[64] = {};
  if (GetEnvironmentVariableW(name, value, 64) == 0) return {};
  std::string text;
  for (const wchar_t* c = value; *c; ++c) text += static_cast<char>(*c);
  return text;
}

}  // namespace

int wmain() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto poster_window = win32::create_ui_thread_window();
  HWND parent = make_window(L"DeskThreadedReply", parent_procedure, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, nullptr);
  ShowWindow(parent, SW_SHOW);
  auto host = win32::create_webview_host(parent, true);
  auto loader = win32::Webview2Loader::load();
  if (!poster_window || !host || !loader) {
    const Error& error = !poster_window ? poster_window.error() : !host ? host.error() : loader.error();
    std::printf("error=%s\n", error.message.c_str());
    return 1;
  }
  win32::Webview2Engine engine(*loader, [window = *poster_window](std::function<void()> work) {
    win32::post_to_ui_thread_window(window, std::move(work));
  });
  auto environment = engine.create_environment(EnvironmentOptions{});
  if (!environment) {
    std::printf("error=%s\n", environment.error().message.c_str());
    return 1;
  }

  std::vector<std::optional<std::uint32_t>> backgrounds;
  const std::string listed = variable(L"DESK_CHECK_BACKGROUNDS");
  for (std::size_t at = 0; at < listed.size();) {
    const std::size_t end = std::min(listed.find(',', at), listed.size());
    backgrounds.push_back(static_cast<std::uint32_t>(std::strtoul(listed.substr(at, end - at).c_str(), nullptr, 16)));
    at = end + 1;
  }
  if (backgrounds.empty()) backgrounds.push_back(std::nullopt);
  std::vector<std::unique_ptr<WebView>> views;
  for (int i = 0; i < static_cast<int>(backgrounds.size()); ++i) {
    WebViewSettings settings;
    settings.background_rgba = backgrounds[i];
    settings.use_https_scheme = variable(L"DESK_CHECK_HTTPS") == "1";
    HWND window = parent;
    if (i > 0) {
      window = CreateWindowExW(0, L"DeskThreadedReply", L"DeskThreadedReply", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                               40 * i, 40 * i, 640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      ShowWindow(window, SW_SHOW);
    }
    auto view_host = i == 0 ? host : win32::create_webview_host(window, true);
    if (!view_host) {
      std::printf("error=%s\n", view_host.error().message.c_str());
      return 1;
    }
    WebViewHooks hooks;
    hooks.schemes["ipc"] = [](SchemeRequest request, SchemeResponder respond) {
      std::thread([request = std::move(request), respond = std::move(respond)] {
        Sleep(100);
        SchemeResponse response;
        response.headers = {{"Content-Type", "text/plain"}};
        response.body = std::string("answered from another thread: " + request.method);
        respond(std::move(response));
      }).detach();
    };
    hooks.schemes["desk"] = [i](SchemeRequest request, SchemeResponder respond) {
      SchemeResponse response;
      response.headers = {{"Content-Type", "text/plain"}};
      response.body = std::string("web view " + std::to_string(i + 1) + ": " + request.url);
      respond(std::move(response));
    };
    auto view = (*environment)->create_view(*view_host, settings, std::move(hooks));
    if (!view) {
      std::printf("error=%s\n", view.error().message.c_str());
      return 1;
    }
    (*view)->navigate("https://app.vorlena.com/login");
    views.push_back(std::move(*view));
  }

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::printf("ended=1\n");
  return 0;
}
