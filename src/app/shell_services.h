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
#include <string>
#include <vector>

#include "config/built_in_context.h"
#include "authority/authority.h"
#include "engine/engine.h"
#include "engine/engine_view_factory.h"
#include "events/events.h"
#include "bridge/page_scripts/page_scripts.h"
#include "bridge/shell_core.h"
#include "engine/webview.h"

namespace vorlena::shell {

// Runs work on the UI thread, later; callable from any thread.
using PostToUiThread = std::function<void(std::function<void()>)>;

// Runs one engine or window callback on the UI thread; the platform holds a
// failure inside it and ends the run once the callback has returned.
using HandlerGuard = std::function<void(const std::function<void()>&)>;

// A native window as the core sees it.
class LabelledWindow final : public Window {
 public:
  explicit LabelledWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }

 private:
  const std::string label_;
};

// A web view as the core sees it: scripts from any thread go to the engine's
// view on the UI thread, as long as that view lives.
class EngineWebview final : public Webview, public std::enable_shared_from_this<EngineWebview> {
 public:
  EngineWebview(std::string label, std::weak_ptr<Window> window, PostToUiThread post)
      : label_(std::move(label)), window_(std::move(window)), post_(std::move(post)) {}
  std::string label() const override { return label_; }
  std::shared_ptr<Window> window() const override { return window_.lock(); }
  void evaluate_script(std::string script) override;
  std::uint64_t document() const override { return document_.load(std::memory_order_acquire); }
  void evaluate_script_in(std::uint64_t document, std::string script) override;
  // The engine's view, once it exists (UI thread).
  void attach(std::weak_ptr<EngineView> view) { engine_view_ = std::move(view); }
  // Another document took the current one's place (UI thread).
  void new_document() { document_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  const std::string label_;
  std::weak_ptr<Window> window_;
  PostToUiThread post_;
  std::weak_ptr<EngineView> engine_view_;  // UI thread only
  std::atomic<std::uint64_t> document_{0};
};

// Makes the run's answer to application commands from its channel-data
// queue (so a command can send large bodies on channels as the shell's own
// commands do). The program has none; tests and benchmarks bring theirs.
using ApplicationHandlerMaker = std::function<ApplicationHandler(std::shared_ptr<ChannelDataQueue>)>;

class ShellServices {
 public:
  // `context` must outlive the services.
  // `parsing`: where the bridge parses large JSON request bodies (see BodyParsing).
  ShellServices(const context::BuiltInContext& context, std::string key, std::string transport_script,
                PagePlatform platform, const ApplicationHandlerMaker& make_application_handler = {},
                BodyParsing parsing = {});

  const std::shared_ptr<EventListeners>& listeners() const { return listeners_; }
  Authority& authority() { return *authority_; }
  ShellCore& core() { return *core_; }

  // Where the window's first page is: an absolute address as it stands, a
  // local path on the local origin of this platform.
  std::string first_address(const context::MainWindowSpec& spec) const;

  // Everything the web view of `spec` is made from, but for the data folder
  // (the platform's own place): settings from the definition, the page
  // scripts, the first address.
  EngineViewPlan plan(const context::MainWindowSpec& spec, Theme theme) const;

  // The hooks of one web view: the local origin ("desk") answering for the
  // origin the web view started at, the invocation scheme ("ipc") and the
  // post-message channel into the page bridge, every navigation allowed,
  // every new window refused. The platform adds on_close and on_drag.
  EngineViewHooks hooks(const std::weak_ptr<Webview>& webview, const context::MainWindowSpec& spec,
                        HandlerGuard guard) const;

 private:
  const context::BuiltInContext& context_;
  const std::string transport_script_;
  const PagePlatform platform_;
  std::shared_ptr<EventListeners> listeners_ = std::make_shared<EventListeners>();
  std::unique_ptr<Authority> authority_;
  std::unique_ptr<ShellCore> core_;
};

}  // namespace vorlena::shell
