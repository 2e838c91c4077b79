// The Win32 shell run: the event loop on the main thread, the native windows
// and the host window of each web view. The engine behind the web views is
// WebView2 (webview2_engine.h).
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "shell/engine_contexts.h"
#include "shell/engine_options.h"
#include "shell/engine_view_factory.h"
#include "shell/platform/win32/data_folder.h"
#include "shell/platform/win32/desktop.h"
#include "shell/platform/win32/runtime_dialog.h"
#include "shell/platform/win32/text.h"
#include "shell/platform/win32/webview2_engine.h"
#include "shell/platform/win32/win32_shell.h"
#include "shell/shell_run.h"
#include "shell/url.h"

namespace vorlena::shell {
namespace win32 {
namespace {

constexpr wchar_t kDefaultWindowClass[] = L"Window Class";
constexpr wchar_t kWebviewHostClass[] = L"DESK_WEBVIEW";
constexpr char kLocalOrigin[] = "http://desk.localhost/";

// A setup failure ends the process: its message, with where it was raised,
// on the standard error stream (which a windowed program normally does not
// show), then status 101.
[[noreturn]] void fail(const std::string& message, std::source_location where = std::source_location::current()) {
  std::fprintf(stderr, "vorlena-desktop: fatal error at %s:%u: %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), message.c_str());
  std::fflush(stderr);
  ExitProcess(101);
}

struct WindowRecord {
  context::MainWindowSpec spec;
  HWND window = nullptr;
  std::vector<HWND> webview_hosts;  // one DESK_WEBVIEW child per web view
  std::vector<std::unique_ptr<EngineView>> webviews;
  Theme theme = Theme::Light;
};

class Win32Shell {
 public:
  explicit Win32Shell(ShellLaunch launch) : launch_(std::move(launch)) {}

  [[noreturn]] void run();

  LRESULT window_message(WindowRecord& record, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  Result<WindowRecord*> create_window(const context::MainWindowSpec& spec);
  Result<EngineViewPlan> plan_webview(const context::MainWindowSpec& spec, Theme theme) const;
  Result<HWND> create_webview_host(WindowRecord& record);
  void resize_webview_hosts(const WindowRecord& record);
  void follow_system_theme(WindowRecord& record);
  void close_window(WindowRecord& record);
  void window_destroyed(HWND window);

  ShellLaunch launch_;
  std::unique_ptr<Webview2Engine> engine_;
  std::unique_ptr<EngineContexts> contexts_;
  std::unique_ptr<EngineViewFactory> factory_;
  HICON icon_ = nullptr;
  std::map<HWND, std::unique_ptr<WindowRecord>> windows_;
  // Set once the last window is gone and nothing kept the program alive.
  bool exit_requested_ = false;
};

Win32Shell* the_shell = nullptr;

LRESULT CALLBACK main_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* record = static_cast<WindowRecord*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    record->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
  }
  auto* record = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!record || !the_shell) return DefWindowProcW(window, message, wparam, lparam);
  return the_shell->window_message(*record, message, wparam, lparam);
}

// The host window of a web view does one thing of its own: it hands the
// focus on to its first child, the engine's window.
LRESULT CALLBACK webview_host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETFOCUS) {
    if (HWND engine_window = GetWindow(window, GW_CHILD)) SetFocus(engine_window);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool register_class_once(const wchar_t* name, WNDPROC procedure, UINT style) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &existing)) return true;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = style;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name;
  return RegisterClassExW(&window_class) != 0;
}

DWORD window_style(const context::MainWindowSpec& spec) {
  DWORD style = WS_CLIPCHILDREN;
  if (!spec.decorations) return style | WS_POPUP;
  style |= WS_OVERLAPPED | WS_CAPTION;
  if (spec.closable) style |= WS_SYSMENU;
  if (spec.resizable) style |= WS_THICKFRAME;
  if (spec.resizable && spec.maximizable) style |= WS_MAXIMIZEBOX;
  if (spec.minimizable) style |= WS_MINIMIZEBOX;
  return style;
}

LONG to_physical(double logical, UINT dpi) {
  return static_cast<LONG>(logical * dpi / USER_DEFAULT_SCREEN_DPI + 0.5);
}

Theme to_shell_theme(context::Theme theme) { return theme == context::Theme::Dark ? Theme::Dark : Theme::Light; }

// Page-visible address of the window's first page.
std::string first_address(const context::WindowUrl& url) {
  if (url.kind() == context::WindowUrl::Kind::External) return url.text();
  std::string path = url.text();
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return kLocalOrigin + path;
}

Result<std::optional<ProxyEndpoint>> proxy_endpoint(const std::optional<std::string>& proxy_url) {
  if (!proxy_url) return std::optional<ProxyEndpoint>{};
  auto parsed = url::Url::parse(*proxy_url);
  if (!parsed) return Error{"Invalid proxy url"};
  return std::optional<ProxyEndpoint>{ProxyEndpoint{std::string(parsed->scheme()), parsed->hostname(), parsed->port()}};
}

}  // namespace

std::string user_ui_language() {
  wchar_t name[32] = {};
  if (LCIDToLocaleName(GetUserDefaultUILanguage(), name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
  return to_utf8(name);
}

void Win32Shell::run() {
  the_shell = this;
  enable_per_monitor_dpi_awareness();

  // Whether a WebView2 Runtime is installed is asked once, as the loop is made.
  engine_ = std::make_unique<Webview2Engine>(Webview2Loader::load());
  const bool runtime_present = engine_->runtime_present();
  contexts_ = std::make_unique<EngineContexts>(*engine_,
                                               webview_automation_enabled(std::getenv("DESK_WEBVIEW_AUTOMATION")));
  factory_ = std::make_unique<EngineViewFactory>(*contexts_, runtime_present, show_missing_runtime_dialog);
  auto icon = launch_.context.default_window_icon;
  icon_ = icon_from_rgba(icon, context::kWindowIconSide, context::kWindowIconSide);

  for (const context::MainWindowSpec& spec : launch_.context.settings.app.windows) {
    if (!spec.create) continue;
    auto record = create_window(spec);
    if (!record) fail("Failed to setup app: " + record.error().message);
    WindowRecord& window = **record;
    HWND native = window.window;

    auto plan = plan_webview(spec, window.theme);
    auto host = plan ? create_webview_host(window) : Result<HWND>(plan.error());
    auto view = host ? factory_->create(*host, *plan, EngineViewHooks{})
                     : Result<std::unique_ptr<EngineView>>(Error{"runtime error: " + host.error().message});
    if (!view) {
      // The window was closed while the dialog was up: that ended the program
      // the ordinary way, the last window gone and nothing keeping it alive.
      if (exit_requested_) ExitProcess(0);
      DestroyWindow(native);
      fail("Failed to setup app: " + view.error().message);
    }
    window.webviews.push_back(std::move(view).value());
  }
  if (exit_requested_) ExitProcess(0);

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  ExitProcess(message.message == WM_QUIT ? static_cast<UINT>(message.wParam) : 0);
}

Result<WindowRecord*> Win32Shell::create_window(const context::MainWindowSpec& spec) {
  std::wstring class_name = spec.window_classname ? to_wide(*spec.window_classname) : kDefaultWindowClass;
  if (!register_class_once(class_name.c_str(), main_window_procedure, 0)) {
    return Error{"failed to register the window class: " + system_error_text(GetLastError())};
  }

  auto owned = std::make_unique<WindowRecord>();
  WindowRecord* record = owned.get();
  record->spec = spec;
  auto requested = spec.requested_theme();
  record->theme = requested ? to_shell_theme(*requested) : system_theme();

  const DWORD style = window_style(spec);
  const DWORD ex_style = 0;
  const UINT dpi = primary_display_dpi();
  const SIZE outer =
      window_size_for_client({to_physical(spec.width, dpi), to_physical(spec.height, dpi)}, style, ex_style, dpi);
  HWND window = CreateWindowExW(ex_style, class_name.c_str(), to_wide(spec.title).c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), record);
  if (!window) return Error{"failed to create the window: " + system_error_text(GetLastError())};
  windows_.emplace(window, std::move(owned));

  if (icon_) {
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  }
  if (spec.visible) ShowWindow(window, spec.focus ? SW_SHOW : SW_SHOWNOACTIVATE);
  apply_title_bar_theme(window, record->theme);
  return record;
}

Result<EngineViewPlan> Win32Shell::plan_webview(const context::MainWindowSpec& spec, Theme theme) const {
  auto proxy = proxy_endpoint(spec.proxy_url);
  if (!proxy) return Error{"runtime error: " + proxy.error().message};
  auto arguments = browser_arguments(spec.additional_browser_args, *proxy);
  if (!arguments) return Error{"runtime error: " + arguments.error().message};

  EngineViewPlan plan;
  plan.label = spec.label;
  std::optional<std::filesystem::path> configured;
  if (spec.data_directory) configured = std::filesystem::path(to_wide(*spec.data_directory));
  plan.environment.data_folder =
      engine_data_folder(local_app_data_folder(), launch_.context.settings.identifier, configured);
  plan.environment.browser_arguments = std::move(*arguments);
  plan.environment.language = user_ui_language();
  plan.environment.autoplay_without_gesture = true;  // part of the browser arguments on this engine

  plan.settings.user_agent = spec.user_agent;
  plan.settings.zoom_hotkeys = spec.zoom_hotkeys_enabled;
  plan.settings.javascript = !spec.javascript_disabled;
  plan.settings.general_autofill = spec.general_autofill_enabled;
  plan.settings.incognito = spec.incognito;
  if (spec.background_color) {
    const auto& c = *spec.background_color;
    plan.settings.background_rgba = (std::uint32_t{c.red} << 24) | (std::uint32_t{c.green} << 16) |
                                    (std::uint32_t{c.blue} << 8) | std::uint32_t{c.alpha};
  }
  plan.settings.theme = theme;
  plan.settings.take_file_drops = spec.drag_drop_enabled;

  if (!launch_.transport_script.empty()) plan.scripts.push_back(launch_.transport_script);
  plan.url = first_address(spec.url);
  return plan;
}

Result<HWND> Win32Shell::create_webview_host(WindowRecord& record) {
  // The engine's windows live in a single-threaded apartment on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (!register_class_once(kWebviewHostClass, webview_host_procedure, CS_HREDRAW | CS_VREDRAW)) {
    return Error{"failed to register the web view host class: " + system_error_text(GetLastError())};
  }
  RECT client{};
  GetClientRect(record.window, &client);
  const DWORD style = WS_CHILD | WS_CLIPCHILDREN | (record.spec.visible ? WS_VISIBLE : 0);
  HWND host = CreateWindowExW(0, kWebviewHostClass, L"", style, 0, 0, client.right, client.bottom, record.window,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!host) return Error{"failed to create the web view host window: " + system_error_text(GetLastError())};
  SetWindowPos(host, HWND_TOP, 0, 0, 0, 0,
               SWP_ASYNCWINDOWPOS | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  record.webview_hosts.push_back(host);
  return host;
}

void Win32Shell::resize_webview_hosts(const WindowRecord& record) {
  RECT client{};
  GetClientRect(record.window, &client);
  for (HWND host : record.webview_hosts) {
    SetWindowPos(host, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
}

void Win32Shell::follow_system_theme(WindowRecord& record) {
  if (record.spec.requested_theme()) return;
  const Theme theme = system_theme();
  if (theme == record.theme) return;
  record.theme = theme;
  apply_title_bar_theme(record.window, theme);
  for (auto& view : record.webviews) view->set_preferred_color_scheme(theme);
}

void Win32Shell::close_window(WindowRecord& record) {
  // No page can register a close-requested listener in this program, so
  // nothing holds a close request back.
  record.webviews.clear();
  for (HWND host : record.webview_hosts) DestroyWindow(host);
  record.webview_hosts.clear();
  DestroyWindow(record.window);
}

void Win32Shell::window_destroyed(HWND window) {
  windows_.erase(window);
  if (windows_.empty()) {
    // The exit request; nothing in this program prevents it.
    exit_requested_ = true;
    PostQuitMessage(0);
  }
}

LRESULT Win32Shell::window_message(WindowRecord& record, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = record.window;
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const auto& spec = record.spec;
      const UINT dpi = window_dpi(window);
      const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
      const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
      auto outer = [&](double width, double height) {
        return window_size_for_client({to_physical(width, dpi), to_physical(height, dpi)}, style, ex_style, dpi);
      };
      if (spec.min_width || spec.min_height) {
        const SIZE minimum = outer(spec.min_width.value_or(0), spec.min_height.value_or(0));
        if (spec.min_width) limits->ptMinTrackSize.x = minimum.cx;
        if (spec.min_height) limits->ptMinTrackSize.y = minimum.cy;
      }
      if (spec.max_width || spec.max_height) {
        const SIZE maximum = outer(spec.max_width.value_or(0), spec.max_height.value_or(0));
        if (spec.max_width) limits->ptMaxTrackSize.x = maximum.cx;
        if (spec.max_height) limits->ptMaxTrackSize.y = maximum.cy;
      }
      return 0;
    }
    case WM_SIZE:
      resize_webview_hosts(record);
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETTINGCHANGE:
      if (lparam && lstrcmpW(reinterpret_cast<LPCWSTR>(lparam), L"ImmersiveColorSet") == 0) follow_system_theme(record);
      break;
    case WM_CLOSE:
      close_window(record);
      return 0;
    case WM_NCDESTROY: {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      window_destroyed(window);  // frees `record`
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace win32

Result<void> run_shell(ShellLaunch launch) {
  static win32::Win32Shell shell(std::move(launch));
  shell.run();
}

}  // namespace vorlena::shell
