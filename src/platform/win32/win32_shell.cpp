// The shell run on Windows: the window session over Win32 windows (each web
// view in a host child window), the WebView2 engine (webview2_engine.h) and
// the message loop on the main thread.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "app/window_session.h"
#include "engine/browser_arguments.h"
#include "platform/win32/data_folder.h"
#include "platform/win32/desktop.h"
#include "platform/win32/runtime_dialog.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/os/text.h"
#include "platform/win32/ui_thread_window.h"
#include "platform/win32/webview2/webview2_engine.h"
#include "platform/win32/webview_host.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/window_class.h"
#include "platform/win32/window_messages.h"
#include "web/url.h"

namespace vorlena::platform::win32 {
namespace {

constexpr wchar_t kDefaultWindowClass[] = L"Window Class";

// The message numbers the page-visible mapping is written against.
static_assert(window_message::kDestroy == WM_DESTROY && window_message::kMove == WM_MOVE &&
              window_message::kSize == WM_SIZE && window_message::kActivate == WM_ACTIVATE &&
              window_message::kClose == WM_CLOSE && window_message::kSettingChange == WM_SETTINGCHANGE &&
              window_message::kDpiChanged == WM_DPICHANGED);
static_assert(window_message::kSetFocus == WM_SETFOCUS && window_message::kWindowPosChanged == WM_WINDOWPOSCHANGED &&
              window_message::kSizeMinimized == SIZE_MINIMIZED && window_message::kNoMove == SWP_NOMOVE);
static_assert(window_message::kSizeRestored == SIZE_RESTORED && window_message::kSizeMaximized == SIZE_MAXIMIZED &&
              window_message::kInactive == WA_INACTIVE && window_message::kDefaultDpi == USER_DEFAULT_SCREEN_DPI);

DWORD window_style(const config::MainWindowSpec& spec) {
  DWORD style = WS_CLIPCHILDREN;
  if (!spec.decorations) return style | WS_POPUP;
  style |= WS_OVERLAPPED | WS_CAPTION;
  if (spec.closable) style |= WS_SYSMENU;
  if (spec.resizable) style |= WS_THICKFRAME;
  if (spec.resizable && spec.maximizable) style |= WS_MAXIMIZEBOX;
  if (spec.minimizable) style |= WS_MINIMIZEBOX;
  return style;
}

LONG to_physical(double logical, UINT dpi) { return static_cast<LONG>(logical * dpi / USER_DEFAULT_SCREEN_DPI + 0.5); }
std::uint32_t to_logical(LONG physical, UINT dpi) {
  return static_cast<std::uint32_t>(static_cast<double>(physical) * USER_DEFAULT_SCREEN_DPI / dpi + 0.5);
}

Result<std::optional<engine::ProxyEndpoint>> proxy_endpoint(const std::optional<std::string>& proxy_url) {
  if (!proxy_url) return std::optional<engine::ProxyEndpoint>{};
  auto parsed = web::Url::parse(*proxy_url);
  if (!parsed) return Error{"Invalid proxy url"};
  return std::optional<engine::ProxyEndpoint>{
      engine::ProxyEndpoint{std::string(parsed->scheme()), parsed->hostname(), parsed->port()}};
}

class Win32Platform;

// One top-level window; each web view lives in a host child window of it.
class Win32NativeWindow final : public app::NativeWindow {
 public:
  Win32NativeWindow(Win32Platform& platform, app::SessionWindow& session_window)
      : platform_(platform), session_window_(session_window) {}

  ~Win32NativeWindow() override {
    if (!window_) return;
    // Going with its record: the window reports nothing any more.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    destroy_webview_hosts();
    DestroyWindow(window_);
  }

  Result<void> create(HICON icon);

  Result<engine::NativeParent> webview_parent() override {
    auto host = create_webview_host(window_, session_window_.spec().visible);
    if (!host) return host.error();
    webview_hosts_.push_back(*host);
    return static_cast<engine::NativeParent>(*host);
  }

  void webview_closed() override { destroy_webview_hosts(); }

  void apply_theme(engine::Theme theme) override { apply_title_bar_theme(window_, theme); }

  void destroy() override {
    destroy_webview_hosts();
    DestroyWindow(window_);
  }

  std::optional<app::WindowPlacement> placement() override {
    observe_placement();
    return placement_.placement();
  }

  // Restored when minimised, then the foreground, which the later start
  // allowed this process (AllowSetForegroundWindow).
  void bring_to_front(const std::string&) override {
    if (!window_) return;
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window_);
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT window_message(UINT message, WPARAM wparam, LPARAM lparam);
  // What pages hear of a message. Runs before the window's own handling of
  // it, except where the meaning depends on that handling (the scale change).
  void announce(const WindowMessageMeaning& meaning, LPARAM lparam);
  void limit_size(MINMAXINFO& limits) const;
  // What the window is now, for the place it keeps: its outer corner in
  // physical pixels, its client size in logical ones.
  void observe_placement();

  void destroy_webview_hosts() {
    for (HWND host : webview_hosts_) DestroyWindow(host);
    webview_hosts_.clear();
  }

  Win32Platform& platform_;
  app::SessionWindow& session_window_;
  HWND window_ = nullptr;
  std::vector<HWND> webview_hosts_;  // one DESK_WEBVIEW child per web view
  bool in_position_change_ = false;  // inside WM_WINDOWPOSCHANGED's default handling
  app::PlacementTracker placement_;
};

class Win32Platform final : public app::WindowPlatform {
 public:
  Win32Platform(HWND ui_thread_window, const config::BuiltInConfig& config)
      : ui_thread_(GetCurrentThreadId()),
        ui_thread_window_(ui_thread_window),
        icon_(icon_from_rgba(config.default_window_icon, config::kWindowIconSide, config::kWindowIconSide)) {}

  app::WindowSession& session() { return *session_; }

  bridge::PagePlatform page_platform() const override { return bridge::PagePlatform::Windows; }

  app::PostToUiThread ui_thread_runner() override {
    return [thread = ui_thread_, window = ui_thread_window_](std::function<void()> work) {
      if (GetCurrentThreadId() == thread) {
        work();
        return;
      }
      post_to_ui_thread_window(window, std::move(work));
    };
  }
  app::UiThreadCheck ui_thread_check() override {
    return [thread = ui_thread_] { return GetCurrentThreadId() == thread; };
  }

  // At the UI thread's next dispatch, by its loop or a modal one (a dialog's).
  void post_to_ui_thread(std::function<void()> work) override {
    post_to_ui_thread_window(ui_thread_window_, std::move(work));
  }

  // The loader ships beside the program; without it nothing can tell whether
  // a runtime is installed, so it ends the start on its own.
  Result<std::unique_ptr<engine::Engine>> make_engine() override {
    auto loader = Webview2Loader::load();
    if (!loader) return Error{"the WebView2 loader is missing: " + loader.error().message};
    return std::unique_ptr<engine::Engine>(std::make_unique<Webview2Engine>(
        *loader, [this](std::function<void()> work) { post_to_ui_thread(std::move(work)); }));
  }

  void show_missing_runtime_dialog() override { win32::show_missing_runtime_dialog(); }

  std::optional<std::filesystem::path> data_home() override { return local_app_data_folder(); }

  Result<engine::EnvironmentOptions> environment_options(const config::MainWindowSpec& spec) override {
    auto proxy = proxy_endpoint(spec.proxy_url);
    if (!proxy) return Error{"runtime error: " + proxy.error().message};
    auto arguments = engine::browser_arguments(spec.additional_browser_args, *proxy);
    if (!arguments) return Error{"runtime error: " + arguments.error().message};
    engine::EnvironmentOptions options;
    options.browser_arguments = std::move(*arguments);
    options.language = user_ui_language();
    options.autoplay_without_gesture = true;  // part of the browser arguments on this engine
    return options;
  }

  engine::Theme system_theme() override { return win32::system_theme(); }

  void attach(app::WindowSession& session) override { session_ = &session; }

  Result<app::InstanceClaim> claim_instance(const std::string& name,
                                            const std::optional<std::filesystem::path>&) override {
    auto claimed = win32::claim_instance(name);
    if (!claimed) return claimed.error();
    if (!*claimed) return app::InstanceClaim::Forwarded;
    instance_ = std::move(*claimed);
    instance_->listen([this](const app::ActivationRequest& request) {
      return session_ && session_->bring_to_front(request.token);
    });
    return app::InstanceClaim::First;
  }

  std::vector<app::MonitorArea> monitors() override { return monitor_work_areas(); }

  Result<std::unique_ptr<app::NativeWindow>> create_window(app::SessionWindow& window) override {
    auto native = std::make_unique<Win32NativeWindow>(*this, window);
    if (auto created = native->create(icon_); !created) return created.error();
    return std::unique_ptr<app::NativeWindow>(std::move(native));
  }

  // The windows are made before the loop starts: the engine and the dialog
  // dispatch the thread's messages while they wait.
  void run_loop(const std::function<void()>& ready) override {
    if (failed_) return;
    ready();
    MSG message{};
    while (!failed_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // A quit message ends the loop once what was posted before it has been
  // dispatched, and ends a modal loop (a dialog's) that runs meanwhile; a
  // failure also stops the loop after the message being handled.
  void quit_loop(LoopEnd how) override {
    if (how == LoopEnd::Failure) failed_ = true;
    if (quit_posted_) return;
    quit_posted_ = true;
    PostQuitMessage(0);
  }

 private:
  const DWORD ui_thread_;
  const HWND ui_thread_window_;
  const HICON icon_;
  std::unique_ptr<InstanceHolder> instance_;
  app::WindowSession* session_ = nullptr;
  bool quit_posted_ = false;
  bool failed_ = false;
};

Result<void> Win32NativeWindow::create(HICON icon) {
  const config::MainWindowSpec& spec = session_window_.spec();
  std::wstring class_name = spec.window_classname ? to_wide(*spec.window_classname) : kDefaultWindowClass;
  if (!register_class_once(class_name.c_str(), &Win32NativeWindow::procedure, 0)) {
    return Error{"failed to register the window class: " + system_error_text(GetLastError())};
  }
  const DWORD style = window_style(spec);
  const DWORD ex_style = 0;
  const std::optional<app::WindowPlacement>& restored = session_window_.restored_placement();
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  double width = spec.width;
  double height = spec.height;
  UINT dpi = primary_display_dpi();
  if (restored) {
    x = restored->x;
    y = restored->y;
    width = restored->width;
    height = restored->height;
    // Sized at the scale of the monitor it opens on.
    const RECT title_bar{x, y, x + 1, y + 1};
    dpi = monitor_dpi(MonitorFromRect(&title_bar, MONITOR_DEFAULTTONEAREST));
  }
  const SIZE outer = window_size_for_client({to_physical(width, dpi), to_physical(height, dpi)}, style, ex_style, dpi);
  HWND window = CreateWindowExW(ex_style, class_name.c_str(), to_wide(spec.title).c_str(), style, x, y, outer.cx,
                                outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!window) return Error{"failed to create the window: " + system_error_text(GetLastError())};
  observe_placement();  // the rectangle a window opened maximised returns to
  if (icon) {
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  }
  if (spec.visible) {
    const bool maximized = spec.maximized || (restored && restored->maximized);
    ShowWindow(window, maximized ? SW_SHOWMAXIMIZED : spec.focus ? SW_SHOW : SW_SHOWNOACTIVATE);
  }
  apply_title_bar_theme(window, session_window_.theme());
  return {};
}

LRESULT CALLBACK Win32NativeWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  return self->window_message(message, wparam, lparam);
}

void Win32NativeWindow::limit_size(MINMAXINFO& limits) const {
  const auto& spec = session_window_.spec();
  const UINT dpi = window_dpi(window_);
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  auto outer = [&](double width, double height) {
    return window_size_for_client({to_physical(width, dpi), to_physical(height, dpi)}, style, ex_style, dpi);
  };
  if (spec.min_width || spec.min_height) {
    const SIZE minimum = outer(spec.min_width.value_or(0), spec.min_height.value_or(0));
    if (spec.min_width) limits.ptMinTrackSize.x = minimum.cx;
    if (spec.min_height) limits.ptMinTrackSize.y = minimum.cy;
  }
  if (spec.max_width || spec.max_height) {
    const SIZE maximum = outer(spec.max_width.value_or(0), spec.max_height.value_or(0));
    if (spec.max_width) limits.ptMaxTrackSize.x = maximum.cx;
    if (spec.max_height) limits.ptMaxTrackSize.y = maximum.cy;
  }
}

void Win32NativeWindow::observe_placement() {
  if (!window_) return;
  RECT outer{};
  RECT client{};
  if (!GetWindowRect(window_, &outer) || !GetClientRect(window_, &client)) return;
  app::WindowShow show = app::WindowShow::Normal;
  if (IsIconic(window_)) {
    show = app::WindowShow::Minimized;
  } else if (IsZoomed(window_)) {
    show = app::WindowShow::Maximized;
  }
  if (client.right <= 0 || client.bottom <= 0) return;
  const UINT dpi = window_dpi(window_);
  placement_.observe(outer.left, outer.top, to_logical(client.right, dpi), to_logical(client.bottom, dpi), show);
}

void Win32NativeWindow::announce(const WindowMessageMeaning& meaning, LPARAM lparam) {
  using Kind = WindowMessageMeaning::Kind;
  switch (meaning.kind) {
    case Kind::Resized: session_window_.resized(meaning.width, meaning.height); break;
    case Kind::Moved: {
      RECT outer{};
      GetWindowRect(window_, &outer);
      session_window_.moved(outer.left, outer.top);
      break;
    }
    case Kind::FocusChanged: session_window_.focus_changed(meaning.focused); break;
    case Kind::ScaleChanged: {
      // The window takes the size the system suggests for the new scale first.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      RECT client{};
      GetClientRect(window_, &client);
      session_window_.scale_changed(meaning.scale_factor, static_cast<std::uint32_t>(client.right),
                                    static_cast<std::uint32_t>(client.bottom));
      break;
    }
    case Kind::SystemThemeMayChange: platform_.session().system_theme_may_have_changed(); break;
    case Kind::CloseRequested: session_window_.close_requested(); break;
    case Kind::Destroyed: session_window_.native_window_destroyed(); break;
    case Kind::None: break;
  }
}

LRESULT Win32NativeWindow::window_message(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = window_;
  // The web views hear first: a restored one is visible before it is sized.
  const UINT position_flags = message == WM_WINDOWPOSCHANGED ? reinterpret_cast<const WINDOWPOS*>(lparam)->flags : 0;
  const HostDuty duty = host_duty(message, static_cast<std::uint64_t>(wparam), position_flags);
  // The WM_MOVE that WM_WINDOWPOSCHANGED's default handling sends is the
  // same move, and a minimised window has no popups to place.
  const bool same_move = message == WM_MOVE && in_position_change_;
  if (duty != HostDuty::None && !same_move && !(duty == HostDuty::ParentMoved && IsIconic(window))) {
    for (HWND host : webview_hosts_) tell_webview_host(host, duty);
  }
  switch (message) {
    case WM_GETMINMAXINFO: limit_size(*reinterpret_cast<MINMAXINFO*>(lparam)); return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      webview_hosts_.clear();  // children are gone before their parent
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_SIZE:
      // Minimised, the client area is empty: the hosts keep their size.
      if (wparam != SIZE_MINIMIZED) {
        for (HWND host : webview_hosts_) fit_webview_host(host);
      }
      observe_placement();
      break;
    case WM_MOVE: observe_placement(); break;
    case WM_WINDOWPOSCHANGED: {
      in_position_change_ = true;
      const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      in_position_change_ = false;
      return result;
    }
    default: break;
  }
  const WindowMessageMeaning meaning =
      window_message_meaning(message, static_cast<std::uint64_t>(wparam), static_cast<std::int64_t>(lparam));
  announce(meaning, lparam);
  switch (meaning.kind) {
    case WindowMessageMeaning::Kind::ScaleChanged:
    case WindowMessageMeaning::Kind::CloseRequested:
      return 0;  // handled: the window is sized, or closed (or kept) by the session
    default: break;
  }
  // The focus went into the web view: the default handling would take it
  // back to the frame.
  if (message == WM_ACTIVATE && duty == HostDuty::TakeFocus && !webview_hosts_.empty()) return 0;
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

std::string user_ui_language() {
  wchar_t name[32] = {};
  if (LCIDToLocaleName(GetUserDefaultUILanguage(), name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
  return to_utf8(name);
}

}  // namespace vorlena::platform::win32

namespace vorlena::app {

std::optional<RunFailure> run(Launch launch) {
  using namespace platform::win32;
  enable_per_monitor_dpi_awareness();
  auto ui_thread_window = create_ui_thread_window();
  if (!ui_thread_window) {
    return RunFailure{RunFailure::Kind::CouldNotStart, "no message window: " + ui_thread_window.error().message};
  }
  Win32Platform platform(*ui_thread_window, launch.config);
  WindowSession session(std::move(launch), platform);
  return session.run();
}

}  // namespace vorlena::app
