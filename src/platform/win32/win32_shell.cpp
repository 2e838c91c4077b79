// The Win32 shell run: the event loop on the main thread, the native windows
// and the host window of each web view, and the window messages that pages
// hear about. The engine behind the web views is WebView2 (webview2_engine.h).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "engine/environment_pool.h"
#include "engine/browser_arguments.h"
#include "engine/web_view_factory.h"
#include "platform/win32/data_folder.h"
#include "platform/win32/desktop.h"
#include "platform/win32/runtime_dialog.h"
#include "platform/win32/text.h"
#include "platform/win32/ui_thread_window.h"
#include "platform/win32/webview2_engine.h"
#include "platform/win32/webview_host.h"
#include "platform/win32/window_class.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/window_messages.h"
#include "app/run.h"
#include "app/services.h"
#include "web/url.h"
#include "events/window_lifecycle.h"

namespace vorlena::platform::win32 {
namespace {

constexpr wchar_t kDefaultWindowClass[] = L"Window Class";

// The message numbers the page-visible mapping is written against.
static_assert(window_message::kDestroy == WM_DESTROY && window_message::kMove == WM_MOVE &&
              window_message::kSize == WM_SIZE && window_message::kActivate == WM_ACTIVATE &&
              window_message::kClose == WM_CLOSE && window_message::kSettingChange == WM_SETTINGCHANGE &&
              window_message::kDpiChanged == WM_DPICHANGED);
static_assert(window_message::kSizeRestored == SIZE_RESTORED && window_message::kSizeMaximized == SIZE_MAXIMIZED &&
              window_message::kInactive == WA_INACTIVE && window_message::kDefaultDpi == USER_DEFAULT_SCREEN_DPI);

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
  WindowRecord(const config::MainWindowSpec& definition, std::shared_ptr<events::EventListeners> listeners,
               engine::Theme theme, std::optional<engine::Theme> fixed_theme)
      : spec(definition),
        core_window(std::make_shared<app::LabelledWindow>(definition.label)),
        lifecycle(definition.label, std::move(listeners), theme, fixed_theme) {}

  config::MainWindowSpec spec;
  HWND window = nullptr;
  std::vector<HWND> webview_hosts;  // one DESK_WEBVIEW child per web view
  std::shared_ptr<app::LabelledWindow> core_window;
  std::shared_ptr<app::PostingWebViewHandle> core_webview;
  std::shared_ptr<engine::WebView> webview;
  std::optional<std::filesystem::path> data_folder;
  events::WindowLifecycle lifecycle;
};

class Win32Shell {
 public:
  explicit Win32Shell(app::Launch launch) : launch_(std::move(launch)) {}

  [[noreturn]] void run();

  LRESULT window_message(WindowRecord& record, UINT message, WPARAM wparam, LPARAM lparam);

  // Runs `work` on the UI thread: at once when called there, else when the
  // thread's loop (or a modal one, such as a dialog's) next dispatches.
  void run_on_ui_thread(std::function<void()> work);
  // Runs `work` at the UI thread's next dispatch, never at once.
  void post_to_ui_thread(std::function<void()> work);

 private:
  Result<WindowRecord*> create_window(const config::MainWindowSpec& spec);
  Result<void> create_webview(WindowRecord& record);
  Result<std::optional<std::filesystem::path>> prepare_data_folder(const config::MainWindowSpec& spec) const;
  Result<engine::EnvironmentOptions> environment_options(const WindowRecord& record) const;
  engine::WebViewHooks webview_hooks(WindowRecord& record);
  Result<HWND> create_webview_host(WindowRecord& record);
  void resize_webview_hosts(const WindowRecord& record);
  void announce(WindowRecord& record, const WindowMessageMeaning& meaning, LPARAM lparam);
  void follow_system_theme(WindowRecord& record);
  void close_window(WindowRecord& record);
  void drop_webview(WindowRecord& record);
  void window_destroyed(HWND window);
  // Runs one engine or window callback; a failure inside it is held until
  // the current message has been handled and then ends the run (status 101).
  void guarded(const std::function<void()>& work);
  void end_on_held_failure();

  app::Launch launch_;
  DWORD ui_thread_ = 0;
  HWND ui_thread_window_ = nullptr;
  std::unique_ptr<app::Services> services_;
  std::unique_ptr<Webview2Engine> engine_;
  std::unique_ptr<engine::EnvironmentPool> contexts_;
  std::unique_ptr<engine::WebViewFactory> factory_;
  HICON icon_ = nullptr;
  std::map<HWND, std::unique_ptr<WindowRecord>> windows_;
  // Set once the last window is gone and nothing kept the program alive.
  bool exit_requested_ = false;
  std::optional<std::string> held_failure_;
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

std::optional<engine::Theme> fixed_theme(const config::MainWindowSpec& spec) { return spec.requested_theme(); }

Result<std::optional<engine::ProxyEndpoint>> proxy_endpoint(const std::optional<std::string>& proxy_url) {
  if (!proxy_url) return std::optional<engine::ProxyEndpoint>{};
  auto parsed = web::Url::parse(*proxy_url);
  if (!parsed) return Error{"Invalid proxy url"};
  return std::optional<engine::ProxyEndpoint>{
      engine::ProxyEndpoint{std::string(parsed->scheme()), parsed->hostname(), parsed->port()}};
}

}  // namespace

std::string user_ui_language() {
  wchar_t name[32] = {};
  if (LCIDToLocaleName(GetUserDefaultUILanguage(), name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
  return to_utf8(name);
}

void Win32Shell::run() {
  the_shell = this;
  ui_thread_ = GetCurrentThreadId();
  enable_per_monitor_dpi_awareness();
  auto ui_thread_window = create_ui_thread_window();
  if (!ui_thread_window)
    fail("error while running vorlena desktop: no message window: " + ui_thread_window.error().message);
  ui_thread_window_ = *ui_thread_window;

  services_ = std::make_unique<app::Services>(launch_.config, launch_.key.text(), launch_.transport_script,
                                              bridge::PagePlatform::Windows);
  // Whether a WebView2 Runtime is installed is asked once, as the loop is made.
  // The loader ships beside the program; without it nothing can tell
  // whether a runtime is installed, so it ends the start on its own.
  auto loader = Webview2Loader::load();
  if (!loader) fail("Failed to setup app: the WebView2 loader is missing: " + loader.error().message);
  engine_ = std::make_unique<Webview2Engine>(
      *loader, [this](std::function<void()> work) { post_to_ui_thread(std::move(work)); });
  const bool runtime_present = engine_->runtime_present();
  contexts_ = std::make_unique<engine::EnvironmentPool>(
      *engine_, engine::webview_automation_enabled(std::getenv("DESK_WEBVIEW_AUTOMATION")));
  factory_ = std::make_unique<engine::WebViewFactory>(*contexts_, runtime_present, show_missing_runtime_dialog);
  auto icon = launch_.config.default_window_icon;
  icon_ = icon_from_rgba(icon, config::kWindowIconSide, config::kWindowIconSide);

  for (const config::MainWindowSpec& spec : launch_.config.settings.app.windows) {
    if (!spec.create) continue;
    // The web view's data folder is made before its window exists, so a
    // folder that cannot be made ends the start before anything is shown.
    auto data_folder = prepare_data_folder(spec);
    if (!data_folder) fail("Failed to setup app: " + data_folder.error().message);
    auto record = create_window(spec);
    if (!record) fail("Failed to setup app: " + record.error().message);
    WindowRecord& window = **record;
    window.data_folder = std::move(*data_folder);
    HWND native = window.window;
    if (auto created = create_webview(window); !created) {
      // The window was closed while the dialog was up: that ended the program
      // the ordinary way, the last window gone and nothing keeping it alive.
      if (exit_requested_) ExitProcess(0);
      DestroyWindow(native);
      fail("Failed to setup app: " + created.error().message);
    }
    // The engine pumps messages while it creates the web view: the window
    // may be gone by now.
    if (auto it = windows_.find(native); it != windows_.end()) {
      guarded([&] { it->second->lifecycle.created(spec.label); });
    }
  }
  end_on_held_failure();
  if (exit_requested_) ExitProcess(0);

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    end_on_held_failure();
  }
  ExitProcess(message.message == WM_QUIT ? static_cast<UINT>(message.wParam) : 0);
}

void Win32Shell::run_on_ui_thread(std::function<void()> work) {
  if (GetCurrentThreadId() == ui_thread_) {
    work();
    return;
  }
  post_to_ui_thread(std::move(work));
}

void Win32Shell::post_to_ui_thread(std::function<void()> work) {
  post_to_ui_thread_window(ui_thread_window_, std::move(work));
}

void Win32Shell::guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    if (!held_failure_) held_failure_ = std::string("a handler failed: ") + e.what();
  } catch (...) {
    if (!held_failure_) held_failure_ = "a handler failed";
  }
}

void Win32Shell::end_on_held_failure() {
  if (held_failure_) fail(*held_failure_);
}

Result<WindowRecord*> Win32Shell::create_window(const config::MainWindowSpec& spec) {
  std::wstring class_name = spec.window_classname ? to_wide(*spec.window_classname) : kDefaultWindowClass;
  if (!register_class_once(class_name.c_str(), main_window_procedure, 0)) {
    return Error{"failed to register the window class: " + system_error_text(GetLastError())};
  }

  const std::optional<engine::Theme> fixed = fixed_theme(spec);
  auto owned = std::make_unique<WindowRecord>(spec, services_->listeners(), fixed.value_or(system_theme()), fixed);
  WindowRecord* record = owned.get();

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
  apply_title_bar_theme(window, record->lifecycle.theme());
  return record;
}

Result<std::optional<std::filesystem::path>> Win32Shell::prepare_data_folder(const config::MainWindowSpec& spec) const {
  std::optional<std::filesystem::path> configured;
  if (spec.data_directory) configured = std::filesystem::path(to_wide(*spec.data_directory));
  auto folder = engine::engine_data_folder(local_app_data_folder(), launch_.config.settings.identifier, configured);
  if (folder) {
    if (auto created = engine::create_data_folder(*folder); !created) return created.error();
  }
  return folder;
}

Result<engine::EnvironmentOptions> Win32Shell::environment_options(const WindowRecord& record) const {
  const config::MainWindowSpec& spec = record.spec;
  auto proxy = proxy_endpoint(spec.proxy_url);
  if (!proxy) return Error{"runtime error: " + proxy.error().message};
  auto arguments = engine::browser_arguments(spec.additional_browser_args, *proxy);
  if (!arguments) return Error{"runtime error: " + arguments.error().message};

  engine::EnvironmentOptions options;
  options.data_folder = record.data_folder;
  options.browser_arguments = std::move(*arguments);
  options.language = user_ui_language();
  options.autoplay_without_gesture = true;  // part of the browser arguments on this engine
  return options;
}

// The web view inside the window, in the engine's order: runtime check,
// environment, then the host window the engine's controller lives in.
Result<void> Win32Shell::create_webview(WindowRecord& record) {
  auto environment = environment_options(record);
  if (!environment) return environment.error();
  engine::WebViewPlan plan = services_->plan(record.spec, record.lifecycle.theme());
  plan.environment = std::move(*environment);

  record.core_webview = std::make_shared<app::PostingWebViewHandle>(
      record.spec.label, record.core_window, [this](std::function<void()> work) { run_on_ui_thread(std::move(work)); });
  auto make_host = [this, &record]() -> Result<engine::NativeParent> {
    auto host = create_webview_host(record);
    if (!host) return host.error();
    return static_cast<engine::NativeParent>(*host);
  };
  auto view = factory_->create(make_host, plan, webview_hooks(record));
  if (!view) return view.error();
  record.webview = std::shared_ptr<engine::WebView>(std::move(view).value());
  record.core_webview->attach(record.webview);
  return {};
}

engine::WebViewHooks Win32Shell::webview_hooks(WindowRecord& record) {
  engine::WebViewHooks hooks =
      services_->hooks(record.core_webview, record.spec, [this](const std::function<void()>& work) { guarded(work); });
  HWND window = record.window;
  auto record_of = [this, window]() -> WindowRecord* {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second.get();
  };
  hooks.on_close = [this, record_of] {
    // Only the web view and its host window go; the empty window stays until
    // the user closes it. Not inside the engine's own callback.
    post_to_ui_thread([this, record_of] {
      if (WindowRecord* live = record_of()) {
        drop_webview(*live);
        for (HWND host : live->webview_hosts) DestroyWindow(host);
        live->webview_hosts.clear();
      }
    });
  };
  hooks.on_drag = [this, record_of](const engine::DragEvent& event) {
    guarded([&] {
      if (WindowRecord* live = record_of()) live->lifecycle.drag(event);
    });
  };
  hooks.on_new_document = [webview = record.core_webview] { webview->new_document(); };
  return hooks;
}

Result<HWND> Win32Shell::create_webview_host(WindowRecord& record) {
  auto host = win32::create_webview_host(record.window, record.spec.visible);
  if (host) record.webview_hosts.push_back(*host);
  return host;
}

void Win32Shell::resize_webview_hosts(const WindowRecord& record) {
  for (HWND host : record.webview_hosts) fit_webview_host(host);
}

void Win32Shell::follow_system_theme(WindowRecord& record) {
  const auto theme = record.lifecycle.system_theme_changed(system_theme());
  if (!theme) return;
  apply_title_bar_theme(record.window, *theme);
  if (record.webview) record.webview->set_preferred_color_scheme(*theme);
}

void Win32Shell::drop_webview(WindowRecord& record) {
  if (!record.webview) return;
  record.webview.reset();
  contexts_->release(record.data_folder, record.spec.label);
}

void Win32Shell::close_window(WindowRecord& record) {
  drop_webview(record);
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

// What pages hear of a message. Runs before the window's own handling of it,
// except where the meaning depends on that handling (the scale change).
void Win32Shell::announce(WindowRecord& record, const WindowMessageMeaning& meaning, LPARAM lparam) {
  using Kind = WindowMessageMeaning::Kind;
  HWND window = record.window;
  switch (meaning.kind) {
    case Kind::Resized: record.lifecycle.resized(meaning.width, meaning.height); break;
    case Kind::Moved: {
      RECT outer{};
      GetWindowRect(window, &outer);
      record.lifecycle.moved(outer.left, outer.top);
      break;
    }
    case Kind::FocusChanged: record.lifecycle.focus_changed(meaning.focused); break;
    case Kind::ScaleChanged: {
      // The window takes the size the system suggests for the new scale first.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      RECT client{};
      GetClientRect(window, &client);
      record.lifecycle.scale_changed(meaning.scale_factor, static_cast<std::uint32_t>(client.right),
                                     static_cast<std::uint32_t>(client.bottom));
      break;
    }
    case Kind::SystemThemeMayChange: follow_system_theme(record); break;
    case Kind::CloseRequested:
      if (record.lifecycle.close_requested() == events::CloseDecision::Close) close_window(record);
      break;
    case Kind::Destroyed:
      drop_webview(record);
      if (record.core_webview) services_->listeners()->forget(*record.core_webview);
      record.lifecycle.destroyed();
      break;
    case Kind::None: break;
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
    case WM_NCDESTROY: {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      window_destroyed(window);  // frees `record`
      return result;
    }
    default: break;
  }

  if (message == WM_SIZE) resize_webview_hosts(record);
  const WindowMessageMeaning meaning =
      window_message_meaning(message, static_cast<std::uint64_t>(wparam), static_cast<std::int64_t>(lparam));
  guarded([&] { announce(record, meaning, lparam); });
  switch (meaning.kind) {
    case WindowMessageMeaning::Kind::ScaleChanged:
    case WindowMessageMeaning::Kind::CloseRequested:
      return 0;  // handled: the window is sized, or closed (or kept) by the shell
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace vorlena::platform::win32

namespace vorlena::app {

Result<void> run(Launch launch) {
  static platform::win32::Win32Shell shell(std::move(launch));
  shell.run();
}

}  // namespace vorlena::app
