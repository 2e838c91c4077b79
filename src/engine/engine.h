// The web engine as the shell needs it: our own small interface over what an
// embedded engine offers (runtime check, one environment per data folder,
// web views with their settings, document scripts, the post-message channel,
// custom-scheme requests, script evaluation, and the new-window, navigation,
// close and drop hooks). WebKitGTK implements it on Linux, WebView2 (through
// Microsoft's SDK) on Windows; tests substitute their own.
// Engine-free: no GTK, WebKit or Win32 type appears here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scheme_records.h"
#include "base/result.h"
#include "config/theme.h"

namespace vorlena::engine {

// The window definition's colour scheme is the engine's too.
using config::Theme;
using config::theme_name;

// Options of one engine environment (shared by every web view of a data folder).
struct EnvironmentOptions {
  // The engine's profile folder; absent: the engine's own default location.
  std::optional<std::filesystem::path> data_folder;
  // Where the engine may keep its cache, when the platform separates it.
  std::optional<std::filesystem::path> cache_folder;
  // Extra engine arguments (Windows: AdditionalBrowserArguments).
  std::string browser_arguments;
  // The user's UI language as a locale name; empty: the engine decides.
  std::string language;
  // Media may start playing without a user gesture.
  bool autoplay_without_gesture = true;
};

// Settings applied to one web view right after it exists.
struct WebViewSettings {
  std::optional<std::string> user_agent;  // absent: the engine's own
  bool zoom_hotkeys = false;              // zoom keys and pinch zoom
  bool javascript = true;
  bool general_autofill = true;
  bool incognito = false;
  std::optional<std::uint32_t> background_rgba;  // 0xRRGGBBAA; absent: engine default
  Theme theme = Theme::Light;                    // the preferred colour scheme at creation
  bool take_file_drops = true;                   // the shell, not the page, receives dropped files
  bool use_https_scheme = false;                 // Windows: custom schemes at https://N.localhost/
};

// One step of a file drag over a web view. Positions are physical pixels,
// relative to the web view's top-left corner.
struct DragEvent {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind = Kind::Enter;
  std::vector<std::string> paths;  // Enter and Drop only, in the order the source lists them
  double x = 0;
  double y = 0;
};

// Writes the answer to one custom-scheme request. May be called from any
// thread, at most once; the engine layer carries it to the UI thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
// Answers one custom-scheme request (URL as `N://localhost/...`).
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// What the shell hooks into one web view. Every hook runs on the UI thread.
struct WebViewHooks {
  // Custom schemes by name ("desk", "ipc"); registered secure and CORS-enabled.
  std::map<std::string, SchemeHandler> schemes;
  // A text posted by a document, with the URL the host sees for it (both
  // only for the length of the call).
  std::function<void(std::string_view text, std::string_view document_url)> on_message;
  // A top-level navigation is about to start; false cancels it.
  std::function<bool(const std::string& url)> on_navigation;
  // The page asked for a new window; nothing opens whatever this does.
  std::function<void(const std::string& url)> on_new_window;
  // The page asked to close its window (window.close()).
  std::function<void()> on_close;
  // A file drag step (only when take_file_drops is set).
  std::function<void(const DragEvent&)> on_drag;
  // Another top-level document took the current one's place: a navigation
  // committed, or the engine's web process ended and its document with it.
  std::function<void()> on_new_document;
  // The engine closed this web view for good (its browser process failed):
  // it shows nothing any more, and a new one can be made in its place.
  std::function<void()> on_engine_closed;
};

// One live web view of the engine. Used on the UI thread only.
class WebView {
 public:
  virtual ~WebView() = default;
  // Runs `source` at the start of every later document, in every frame.
  virtual void add_document_script(const std::string& source) = 0;
  // Returns once the engine has registered every script added so far (an
  // engine that registers them later, as WebView2 does); the first one it
  // refused, in order, is the error.
  virtual Result<void> wait_for_document_scripts() { return {}; }
  virtual void navigate(const std::string& url) = 0;
  virtual void evaluate_script(const std::string& script) = 0;
  // The top-level document's URL ("" before the first navigation).
  virtual std::string url() const = 0;
  virtual void set_preferred_color_scheme(Theme theme) = 0;
  // Removes the web view from its host window (a page's window.close()).
  virtual void detach() = 0;
};

// A platform's handle on the native container a web view fills (GtkContainer*,
// HWND); opaque to the core.
using NativeParent = void*;

// One engine environment: everything web views of one data folder share.
class EngineEnvironment {
 public:
  virtual ~EngineEnvironment() = default;
  virtual Result<std::unique_ptr<WebView>> create_view(NativeParent parent, const WebViewSettings& settings,
                                                       WebViewHooks hooks) = 0;
  // The engine ended this environment for good (its browser process is gone):
  // web views of its data folder are made in a new one from now on.
  virtual bool closed() const { return false; }
};

// The engine of this process.
class Engine {
 public:
  virtual ~Engine() = default;
  // Whether an engine runtime is installed; asked once per run.
  virtual bool runtime_present() = 0;
  virtual Result<std::shared_ptr<EngineEnvironment>> create_environment(const EnvironmentOptions& options) = 0;
};

}  // namespace vorlena::engine
