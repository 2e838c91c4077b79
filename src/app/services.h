// What every platform's shell run builds the same way: the page bridge with
// the access tables and the built-in command groups, the event listeners, and
// for each web view its plan (settings, scripts, first address), its core-side
// web view and the hooks that join the engine to the local origin and the
// page bridge. The platform brings windows, the engine and its UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/built_in_config.h"
#include "authority/authority.h"
#include "engine/engine.h"
#include "engine/web_view_factory.h"
#include "events/events.h"
#include "bridge/page_scripts/page_scripts.h"
#include "bridge/page_bridge.h"
#include "engine/handles.h"

namespace vorlena::app {

// Runs work on the UI thread, later; callable from any thread.
using PostToUiThread = std::function<void(std::function<void()>)>;

// Whether the caller is on the UI thread; callable from any thread.
using UiThreadCheck = std::function<bool()>;

// Runs one engine or window callback on the UI thread; the window session holds a
// failure inside it and ends the run once the callback has returned.
using HandlerGuard = std::function<void(const std::function<void()>&)>;

// A native window as the core sees it.
class LabelledWindow final : public engine::Window {
 public:
  explicit LabelledWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }

 private:
  const std::string label_;
};

// A web view as the core sees it: scripts from any thread go to the engine's
// view on the UI thread, as long as that view lives.
class PostingWebViewHandle final : public engine::WebViewHandle,
                                   public std::enable_shared_from_this<PostingWebViewHandle> {
 public:
  // `post` runs a task on the UI thread, at once when called there;
  // `on_ui_thread`, when given, tells that case apart, so a script evaluated
  // from the UI thread goes to the engine at once without a task.
  PostingWebViewHandle(std::string label, std::weak_ptr<engine::Window> window, PostToUiThread post,
                       UiThreadCheck on_ui_thread = {})
      : label_(std::move(label)),
        window_(std::move(window)),
        post_(std::move(post)),
        on_ui_thread_(std::move(on_ui_thread)) {}
  std::string label() const override { return label_; }
  std::shared_ptr<engine::Window> window() const override { return window_.lock(); }
  void evaluate_script(std::string script) override;
  std::uint64_t document() const override { return document_.load(std::memory_order_acquire); }
  void evaluate_script_in(std::uint64_t document, std::string script) override;
  // The engine's view, once it exists (UI thread).
  void attach(std::weak_ptr<engine::WebView> view) { engine_view_ = std::move(view); }
  // Another document took the current one's place (UI thread).
  void new_document() { document_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  // Posts `script` to the engine's view; with a document, only while it is shown.
  void post_script(std::optional<std::uint64_t> document, std::string script);

  const std::string label_;
  std::weak_ptr<engine::Window> window_;
  PostToUiThread post_;
  UiThreadCheck on_ui_thread_;
  std::weak_ptr<engine::WebView> engine_view_;  // UI thread only
  std::atomic<std::uint64_t> document_{0};
};

// Makes the run's answer to application commands from its channel-data
// queue (so a command can send large bodies on channels as the shell's own
// commands do). The program has none; tests and benchmarks bring theirs.
using ApplicationHandlerMaker = std::function<authority::ApplicationHandler(std::shared_ptr<bridge::ChannelDataQueue>)>;

class Services {
 public:
  // `config` must outlive the services.
  // `parsing`: where the bridge parses large JSON request bodies (see BodyParsing).
  Services(const config::BuiltInConfig& config, std::string key, std::string transport_script,
           bridge::PagePlatform platform, const ApplicationHandlerMaker& make_application_handler = {},
           bridge::BodyParsing parsing = {});

  const std::shared_ptr<events::EventListeners>& listeners() const { return listeners_; }
  authority::Authority& authority() { return *authority_; }
  bridge::PageBridge& page_bridge() { return *page_bridge_; }

  // Where the window's first page is: an absolute address as it stands, a
  // local path on the local origin of this platform.
  std::string first_address(const config::MainWindowSpec& spec) const;

  // Everything the web view of `spec` is made from, but for the data folder
  // (the platform's own place): settings from the definition, the page
  // scripts, the first address.
  engine::WebViewPlan plan(const config::MainWindowSpec& spec, engine::Theme theme) const;

  // The hooks of one web view: the local origin ("desk") answering for the
  // origin the web view started at, the invocation scheme ("ipc") and the
  // post-message channel into the page bridge, every navigation allowed,
  // every new window refused, each new document counted on `webview` (so
  // replies meant for the one before are dropped). The window session adds
  // on_close and on_drag.
  engine::WebViewHooks hooks(const std::shared_ptr<PostingWebViewHandle>& webview, const config::MainWindowSpec& spec,
                             HandlerGuard guard) const;

 private:
  const config::BuiltInConfig& config_;
  const std::string transport_script_;
  const bridge::PagePlatform platform_;
  std::shared_ptr<events::EventListeners> listeners_ = std::make_shared<events::EventListeners>();
  std::unique_ptr<authority::Authority> authority_;
  std::unique_ptr<bridge::PageBridge> page_bridge_;
};

}  // namespace vorlena::app
