// The window session: what the shell does the same way on every platform
// around its native windows. It builds the services and the engine, creates
// the windows of the settings once the loop is ready (data folder, native
// window, web view, the created announcement), decides close requests,
// follows the system theme, guards every engine and window callback, and
// decides when the run ends and whether it failed. A platform implements the
// small delegates below: its native windows, its engine and its loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/services.h"
#include "app/single_instance.h"
#include "app/window_state.h"
#include "engine/environment_pool.h"
#include "engine/web_view_factory.h"
#include "events/window_lifecycle.h"

namespace vorlena::app {

class SessionWindow;
class WindowSession;

// One native top-level window, made by the platform for a SessionWindow. It
// reports its activity to that SessionWindow, on the UI thread.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // The native container the window's web view fills (on Windows a host
  // child window, made here).
  virtual Result<engine::NativeParent> webview_parent() = 0;
  // The page closed its web view: what the platform made for it goes too.
  virtual void webview_closed() {}
  // The window's own parts (the title bar) follow `theme`.
  virtual void apply_theme(engine::Theme) {}
  // Asks the window system to destroy the window; its destroyed report follows.
  virtual void destroy() = 0;
  // Where and how the window is now, to be saved when it closes; nothing
  // when the platform cannot tell.
  virtual std::optional<WindowPlacement> placement() { return std::nullopt; }
  // Restores the window when it is minimised, raises it and gives it the
  // focus, as far as the desktop allows; `token` is the desktop's activation
  // token of the start that asked (empty when it had none).
  virtual void bring_to_front(const std::string& token) { (void)token; }
};

// What a platform brings to the session.
class WindowPlatform {
 public:
  virtual ~WindowPlatform() = default;

  virtual bridge::PagePlatform page_platform() const = 0;
  // Where the page bridge parses large JSON request bodies; by default where
  // they arrive.
  virtual bridge::BodyParsing body_parsing() { return {}; }
  // Runs work on the UI thread from any thread (at once when called there);
  // the function stays usable after the session has ended.
  virtual PostToUiThread ui_thread_runner() = 0;
  // Whether the caller is on the UI thread, where the runner above runs work
  // at once; none (the default) sends everything through the runner.
  virtual UiThreadCheck ui_thread_check() { return {}; }
  // Runs `work` on the UI thread later, never at once.
  virtual void post_to_ui_thread(std::function<void()> work) = 0;

  // The platform's own engine (used unless the launch brings one).
  virtual Result<std::unique_ptr<engine::Engine>> make_engine() = 0;
  // Blocks until the user has closed it.
  virtual void show_missing_runtime_dialog() = 0;
  // The folder per-user data lives under (XDG data home, LocalAppData);
  // nothing when none can be named.
  virtual std::optional<std::filesystem::path> data_home() = 0;
  // Claims the data folder for this program (`name` is made from it, see
  // instance_name) before any engine or window exists. When another program
  // holds it, asks that one to bring its main window to the front and
  // answers Forwarded. The platform keeps the claim until it goes, and hands
  // every later start's request to the session's bring_to_front.
  virtual Result<InstanceClaim> claim_instance(const std::string& name,
                                               const std::optional<std::filesystem::path>& data_folder) {
    (void)name;
    (void)data_folder;
    return InstanceClaim::First;
  }
  // The work areas of the connected monitors.
  virtual std::vector<MonitorArea> monitors() { return {}; }
  // The engine environment of `spec`'s web view, but for its data folder.
  virtual Result<engine::EnvironmentOptions> environment_options(const config::MainWindowSpec& spec) = 0;

  // The desktop's light or dark preference now.
  virtual engine::Theme system_theme() = 0;
  // Called once before the first window. The platform keeps the session to
  // report what concerns no single window: a change of the desktop's
  // preference, a quit request.
  virtual void attach(WindowSession&) {}

  // Makes the native window of `window` (shown, sized and placed as its spec says).
  virtual Result<std::unique_ptr<NativeWindow>> create_window(SessionWindow& window) = 0;

  // Runs the UI thread's loop: calls `ready` once it can dispatch, returns
  // after quit_loop().
  virtual void run_loop(const std::function<void()>& ready) = 0;
  // Ends run_loop; may come before it or during `ready`. After a quit
  // request or the last window's end, as the platform's loop ordinarily ends
  // (Windows still dispatches what was posted before its quit message);
  // after a failure, once the current callback or message has been handled.
  enum class LoopEnd { Quit, Failure };
  virtual void quit_loop(LoopEnd how) = 0;
};

// One window of the session with its web view. The platform's native window
// reports to it; every report is guarded.
class SessionWindow {
 public:
  SessionWindow(WindowSession& session, const config::MainWindowSpec& spec, engine::Theme system_theme);
  ~SessionWindow();
  SessionWindow(const SessionWindow&) = delete;
  SessionWindow& operator=(const SessionWindow&) = delete;

  const config::MainWindowSpec& spec() const { return spec_; }
  const std::string& label() const { return spec_.label; }
  engine::Theme theme() const { return lifecycle_.theme(); }
  bool destroyed() const { return destroyed_; }
  // The place the window opens at: the saved one when it is still on a
  // connected monitor, else nothing and the window definition's own hold.
  const std::optional<WindowPlacement>& restored_placement() const { return restored_; }

  // Native activity (physical pixels).
  void resized(std::uint32_t width, std::uint32_t height);
  void moved(std::int32_t x, std::int32_t y);
  void focus_changed(bool focused);
  void scale_changed(double scale_factor, std::uint32_t width, std::uint32_t height);
  // The user or the system asked to close the window: it closes unless a
  // page holds it open.
  void close_requested();
  // The native window is being destroyed, whoever asked for it.
  void native_window_destroyed();

 private:
  friend class WindowSession;

  Result<void> prepare_data_folder();
  // The main window's state file in its data folder (nothing for other windows).
  std::optional<std::filesystem::path> state_file() const;
  void restore_placement();
  void save_placement();
  Result<void> create_native_window();
  Result<void> create_webview();
  void announce_created();
  void system_theme_changed(engine::Theme theme);
  engine::WebViewHooks hooks();
  // The web view goes (its window may stay), with its claim on the engine environment.
  void drop_webview();
  // A new web view in place of one the engine closed for good.
  void replace_webview();

  WindowSession& session_;
  const config::MainWindowSpec& spec_;
  std::shared_ptr<LabelledWindow> core_window_;
  std::shared_ptr<PostingWebViewHandle> core_webview_;
  events::WindowLifecycle lifecycle_;
  std::optional<std::filesystem::path> data_folder_;
  std::optional<WindowPlacement> restored_;
  std::unique_ptr<NativeWindow> native_;
  std::shared_ptr<engine::WebView> webview_;
  bool destroyed_ = false;
  bool making_ = false;  // its native window or web view is being made: the record stays
};

class WindowSession {
 public:
  WindowSession(Launch launch, WindowPlatform& platform);
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  // The whole run: nothing when the last window closed (or a quit request
  // came), else why it failed.
  std::optional<RunFailure> run();

  // Runs one engine or window callback; a failure inside it is held, and
  // the run ends once the current callback has returned.
  void guarded(const std::function<void()>& work);
  // The desktop's preference may have changed: every window that follows it
  // takes the new one.
  void system_theme_may_have_changed();
  // A quit request (a signal, a quit message): the run ends with success.
  void quit();
  // A later start asked for the main window: it comes to the front. False
  // when the run is ending and no window will: that start is the next one.
  bool bring_to_front(const std::string& token);

 private:
  friend class SessionWindow;

  std::optional<RunFailure> start();
  // The data folder a window's web view uses.
  std::optional<std::filesystem::path> data_folder_for(const config::MainWindowSpec& spec);
  // Creates every window of the settings whose `create` is set, in order.
  Result<void> create_windows();
  void fail(std::string message);
  void window_destroyed(const std::string& label);

  Launch launch_;
  WindowPlatform& platform_;
  PostToUiThread run_on_ui_thread_;
  UiThreadCheck on_ui_thread_;
  std::unique_ptr<Services> services_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<engine::EnvironmentPool> environments_;
  std::unique_ptr<engine::WebViewFactory> factory_;
  // The window table; declared after the engine objects, so the windows go first.
  std::map<std::string, std::unique_ptr<SessionWindow>> windows_;
  std::optional<std::string> failure_;
  bool exit_requested_ = false;
  bool windows_created_ = false;  // every window of the settings has been made (or tried)
};

}  // namespace vorlena::app
