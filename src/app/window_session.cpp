#include "app/window_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

namespace vorlena::app {
namespace {

// A path from UTF-8 text on every platform (a narrow path is in the ANSI
// code page on Windows).
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The one label whose window the state file keeps.
constexpr std::string_view kMainLabel = "main";

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Not fatal and not the page's business: one line for whoever reads the
// program's standard error stream.
void report(const std::string& line) {
  std::fprintf(stderr, "vorlena-desktop: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

// --- one window ---------------------------------------------------------------

SessionWindow::SessionWindow(WindowSession& session, const config::MainWindowSpec& spec, engine::Theme system_theme)
    : session_(session),
      spec_(spec),
      core_window_(std::make_shared<LabelledWindow>(spec.label)),
      lifecycle_(spec.label, session.services_->listeners(), spec.requested_theme().value_or(system_theme),
                 spec.requested_theme()) {}

SessionWindow::~SessionWindow() {
  // The web view goes before the window it lives in; a native window that
  // goes with its record reports nothing any more.
  drop_webview();
  native_.reset();
}

void SessionWindow::resized(std::uint32_t width, std::uint32_t height) {
  session_.guarded([&] { lifecycle_.resized(width, height); });
}

void SessionWindow::moved(std::int32_t x, std::int32_t y) {
  session_.guarded([&] { lifecycle_.moved(x, y); });
}

void SessionWindow::focus_changed(bool focused) {
  session_.guarded([&] { lifecycle_.focus_changed(focused); });
}

void SessionWindow::scale_changed(double scale_factor, std::uint32_t width, std::uint32_t height) {
  session_.guarded([&] { lifecycle_.scale_changed(scale_factor, width, height); });
}

void SessionWindow::close_requested() {
  session_.guarded([&] {
    if (lifecycle_.close_requested() != events::CloseDecision::Close) return;
    save_placement();
    drop_webview();
    if (native_) native_->destroy();
  });
}

void SessionWindow::native_window_destroyed() {
  if (destroyed_) return;
  destroyed_ = true;
  session_.guarded([&] {
    drop_webview();
    if (core_webview_) session_.services_->listeners()->forget(*core_webview_);
    lifecycle_.destroyed();
  });
  session_.window_destroyed(spec_.label);
}

// The web view's data folder is chosen and made before its window exists, so
// a folder that cannot be made ends the start before anything is shown.
Result<void> SessionWindow::prepare_data_folder() {
  data_folder_ = session_.data_folder_for(spec_);
  if (!data_folder_) return {};
  return engine::create_data_folder(*data_folder_);
}

std::optional<std::filesystem::path> SessionWindow::state_file() const {
  if (spec_.label != kMainLabel || !data_folder_) return std::nullopt;
  return *data_folder_ / kWindowStateFileName;
}

// A bad file costs the user the saved place, never the start.
void SessionWindow::restore_placement() {
  const auto file = state_file();
  if (!file) return;
  auto saved = read_window_state(*file);
  if (!saved) {
    report("the saved window state " + path_text(*file) + " is ignored: " + saved.error().message);
    return;
  }
  if (!*saved) return;
  WindowPlacement placement = **saved;
  if (!monitor_showing_title_bar(placement, session_.platform_.monitors())) return;
  const auto at_least = [](std::uint32_t value, const std::optional<double>& minimum) {
    return minimum ? std::max(value, static_cast<std::uint32_t>(*minimum)) : value;
  };
  placement.width = at_least(placement.width, spec_.min_width);
  placement.height = at_least(placement.height, spec_.min_height);
  if (spec_.max_width) placement.width = std::min(placement.width, static_cast<std::uint32_t>(*spec_.max_width));
  if (spec_.max_height) placement.height = std::min(placement.height, static_cast<std::uint32_t>(*spec_.max_height));
  if (!spec_.maximizable || !spec_.resizable) placement.maximized = false;
  restored_ = placement;
}

void SessionWindow::save_placement() {
  const auto file = state_file();
  if (!file || !native_) return;
  const auto placement = native_->placement();
  if (!placement) return;
  if (auto written = write_window_state(*file, *placement); !written) {
    report("the window state was not saved: " + written.error().message);
  }
}

Result<void> SessionWindow::create_native_window() {
  auto native = session_.platform_.create_window(*this);
  if (!native) return native.error();
  native_ = std::move(native).value();
  return {};
}

// The web view inside the window, in the engine's order: runtime check,
// environment, the native container, the view with its scripts.
Result<void> SessionWindow::create_webview() {
  auto environment = session_.platform_.environment_options(spec_);
  if (!environment) return environment.error();
  engine::WebViewPlan plan = session_.services_->plan(spec_, lifecycle_.theme());
  plan.environment = std::move(environment).value();
  plan.environment.data_folder = data_folder_;
  for (const auto& script : session_.launch_.extra_document_scripts) plan.scripts.push_back(script);

  if (!core_webview_) {
    core_webview_ = std::make_shared<PostingWebViewHandle>(spec_.label, core_window_, session_.run_on_ui_thread_,
                                                           session_.on_ui_thread_);
  }
  auto view = session_.factory_->create([this] { return native_->webview_parent(); }, plan, hooks());
  if (!view) return view.error();
  webview_ = std::shared_ptr<engine::WebView>(std::move(view).value());
  core_webview_->attach(webview_);
  return {};
}

void SessionWindow::announce_created() {
  session_.guarded([&] { lifecycle_.created(spec_.label); });
}

void SessionWindow::system_theme_changed(engine::Theme theme) {
  const auto changed = lifecycle_.system_theme_changed(theme);
  if (!changed) return;
  if (native_) native_->apply_theme(*changed);
  if (webview_) webview_->set_preferred_color_scheme(*changed);
}

engine::WebViewHooks SessionWindow::hooks() {
  WindowSession* session = &session_;
  engine::WebViewHooks hooks =
      session->services_->hooks(core_webview_, spec_, [session](const auto& work) { session->guarded(work); });
  hooks.on_close = [session, label = spec_.label] {
    // Only the web view goes; the empty window stays until the user closes
    // it. Not inside the engine's own callback, and only while the window is there.
    session->platform_.post_to_ui_thread([session, label] {
      auto it = session->windows_.find(label);
      if (it == session->windows_.end() || it->second->destroyed()) return;
      SessionWindow& window = *it->second;
      if (!window.webview_) return;
      window.drop_webview();
      if (window.native_) window.native_->webview_closed();
    });
  };
  hooks.on_engine_closed = [session, label = spec_.label] {
    // Not inside the engine's own callback: making the new one runs the loop.
    // https://learn.microsoft.com/microsoft-edge/webview2/concepts/threading-model (reentrancy)
    session->platform_.post_to_ui_thread([session, label] {
      auto it = session->windows_.find(label);
      if (it == session->windows_.end() || it->second->destroyed() || !it->second->webview_) return;
      it->second->replace_webview();
    });
  };
  // The engine calls it while its view lives, and the view goes before its window.
  hooks.on_drag = [this](const engine::DragEvent& event) { session_.guarded([&] { lifecycle_.drag(event); }); };
  return hooks;
}

// The engine closed the web view for good: a new one takes its place, with
// every script and hook again, at the window's first address. One that
// cannot be made ends the run like a failed start.
void SessionWindow::replace_webview() {
  making_ = true;
  drop_webview();
  if (native_) native_->webview_closed();
  if (core_webview_) core_webview_->new_document();
  Result<void> made = create_webview();
  making_ = false;
  if (destroyed_) {
    // Closed meanwhile: its record goes now that nothing uses it.
    session_.window_destroyed(spec_.label);
    return;
  }
  if (!made && !session_.exit_requested_) session_.fail("Failed to setup app: " + made.error().message);
}

void SessionWindow::drop_webview() {
  if (!webview_) return;
  webview_.reset();
  session_.environments_->release(data_folder_, spec_.label);
}

// --- the session -------------------------------------------------------------

WindowSession::WindowSession(Launch launch, WindowPlatform& platform)
    : launch_(std::move(launch)), platform_(platform), run_on_ui_thread_(platform.ui_thread_runner()),
      on_ui_thread_(platform.ui_thread_check()) {}

std::optional<std::filesystem::path> WindowSession::data_folder_for(const config::MainWindowSpec& spec) {
  std::optional<std::filesystem::path> configured;
  if (spec.data_directory) configured = path_from_utf8(*spec.data_directory);
  return engine::engine_data_folder(platform_.data_home(), launch_.config.settings.identifier, configured);
}

std::optional<RunFailure> WindowSession::run() {
  // Two programs never share a data folder: the claim comes before the
  // engine and before any window, on the main window's folder.
  const auto& specs = launch_.config.settings.app.windows;
  const auto main = std::find_if(specs.begin(), specs.end(), [](const auto& spec) { return spec.create; });
  if (main != specs.end()) {
    const auto folder = data_folder_for(*main);
    auto claimed = platform_.claim_instance(instance_name(launch_.config.settings.identifier, folder), folder);
    if (!claimed) return RunFailure{RunFailure::Kind::Failed, "Failed to setup app: " + claimed.error().message};
    if (*claimed == InstanceClaim::Forwarded) return std::nullopt;
  }
  if (auto failed = start()) return failed;
  platform_.run_loop([this] {
    const auto created = create_windows();
    windows_created_ = true;
    if (!created) {
      // The user closed the window while the start waited (a dialog, the
      // engine): that is the ordinary end, with nothing left to fail.
      if (exit_requested_) return;
      fail("Failed to setup app: " + created.error().message);
    }
  });
  windows_.clear();
  if (failure_) return RunFailure{RunFailure::Kind::Failed, *failure_};
  return std::nullopt;
}

std::optional<RunFailure> WindowSession::start() {
  services_ =
      std::make_unique<Services>(launch_.config, launch_.key.text(), launch_.transport_script,
                                 platform_.page_platform(), launch_.application_handler, platform_.body_parsing());
  if (launch_.engine) {
    engine_ = std::move(launch_.engine);
  } else {
    auto made = platform_.make_engine();
    if (!made) return RunFailure{RunFailure::Kind::Failed, "Failed to setup app: " + made.error().message};
    engine_ = std::move(made).value();
  }
  // Whether an engine runtime is installed is asked once, before any window.
  const bool runtime_present = engine_->runtime_present();
  environments_ = std::make_unique<engine::EnvironmentPool>(
      *engine_, engine::webview_automation_enabled(std::getenv("DESK_WEBVIEW_AUTOMATION")));
  factory_ = std::make_unique<engine::WebViewFactory>(*environments_, runtime_present,
                                                      [this] { platform_.show_missing_runtime_dialog(); });
  platform_.attach(*this);
  return std::nullopt;
}

Result<void> WindowSession::create_windows() {
  for (const auto& spec : launch_.config.settings.app.windows) {
    // The last window was closed while an earlier one was made: the run ends.
    if (exit_requested_) return {};
    if (!spec.create) continue;
    auto owned = std::make_unique<SessionWindow>(*this, spec, platform_.system_theme());
    SessionWindow& window = *owned;
    windows_[spec.label] = std::move(owned);
    window.making_ = true;
    Result<void> made = window.prepare_data_folder();
    if (made) window.restore_placement();
    if (made) made = window.create_native_window();
    if (made) made = window.create_webview();
    window.making_ = false;
    if (window.destroyed()) {
      // Closed while it was made (the engine and the missing-runtime dialog
      // run the loop while they work): no failure, whatever the steps said.
      windows_.erase(spec.label);
      continue;
    }
    if (!made) {
      windows_.erase(spec.label);
      return made.error();
    }
    window.announce_created();
  }
  return {};
}

void WindowSession::guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    fail(std::string("a handler failed: ") + e.what());
  } catch (...) {
    fail("a handler failed");
  }
}

void WindowSession::fail(std::string message) {
  if (!failure_) failure_ = std::move(message);
  platform_.quit_loop(WindowPlatform::LoopEnd::Failure);
}

void WindowSession::quit() {
  // The windows close with the program: each keeps its place as on a close.
  if (!exit_requested_) {
    for (auto& entry : windows_) {
      SessionWindow& window = *entry.second;
      if (!window.destroyed() && !window.making_) guarded([&] { window.save_placement(); });
    }
  }
  exit_requested_ = true;
  platform_.quit_loop(WindowPlatform::LoopEnd::Quit);
}

bool WindowSession::bring_to_front(const std::string& token) {
  if (exit_requested_ || failure_) return false;
  for (const auto& spec : launch_.config.settings.app.windows) {
    const auto it = windows_.find(spec.label);
    if (it == windows_.end() || it->second->destroyed() || !it->second->native_) continue;
    guarded([&] { it->second->native_->bring_to_front(token); });
    return true;
  }
  // Before the first window (the loop not ready yet): it is shown and
  // focused when it comes.
  return !windows_created_;
}

void WindowSession::system_theme_may_have_changed() {
  const engine::Theme theme = platform_.system_theme();
  for (auto& entry : windows_) {
    SessionWindow& window = *entry.second;
    if (!window.destroyed()) guarded([&] { window.system_theme_changed(theme); });
  }
}

void WindowSession::window_destroyed(const std::string& label) {
  // The record goes at the next turn, never inside its own window's callback,
  // and not while it is still being created.
  platform_.post_to_ui_thread([this, label] {
    auto it = windows_.find(label);
    if (it != windows_.end() && it->second->destroyed() && !it->second->making_) windows_.erase(it);
  });
  for (const auto& [other, window] : windows_) {
    if (!window->destroyed()) return;
  }
  // The last window is gone: the exit request, which nothing in this program prevents.
  exit_requested_ = true;
  platform_.quit_loop(WindowPlatform::LoopEnd::Quit);
}

}  // namespace vorlena::app
