// Page-visible events, host side: the event group's commands (listen,
// unlisten, emit, emit_to), the registry of page listeners per web view, the
// scripts that drive the page-side registry, and the window announcements.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_group.h"
#include "base/result.h"
#include "config/theme.h"
#include "engine/handles.h"

namespace vorlena::events {

// Whom an event is for, or which events a listener wants. JSON form:
// {"kind": "Any"} or {"kind": "Window", "label": "main"} and the like.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // every kind but Any and App

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget any_label(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
  static EventTarget webview(std::string label) { return {Kind::Webview, std::move(label)}; }
  static EventTarget webview_window(std::string label) { return {Kind::WebviewWindow, std::move(label)}; }

  bool has_label() const { return kind != Kind::Any && kind != Kind::App; }
  nlohmann::json to_json() const;
  static Result<EventTarget> from_json(const nlohmann::json& value);
  bool operator==(const EventTarget&) const = default;
};

// Whether an event sent to `to` reaches a listener registered for `listener`.
bool target_reaches(const EventTarget& to, const EventTarget& listener);

// Event names: Unicode letters and digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);
std::string invalid_event_name_text(std::string_view name);

// The scripts the host evaluates in a page. `event` must be a valid name.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler_id);
std::string unlisten_script(std::string_view event, std::uint32_t event_id);
std::string emit_script(std::string_view event, std::string_view payload_json, const std::vector<std::uint32_t>& ids);

// One event for pages: its name, JSON payload and target.
struct Announcement {
  std::string event;
  nlohmann::json payload;
  EventTarget target;
};

// The listeners that pages registered through the event group, per web view.
// Thread-safe; scripts are evaluated outside its lock.
class EventListeners {
 public:
  // Registers a listener of `webview`'s page and returns its event id.
  std::uint32_t listen(const std::shared_ptr<engine::WebViewHandle>& webview, std::string event, EventTarget target);
  // Removes a listener of `webview`'s page; false when there was none.
  bool unlisten(const engine::WebViewHandle& webview, std::string_view event, std::uint32_t event_id);
  // Forgets every listener of a web view that is gone.
  void forget(const engine::WebViewHandle& webview);

  // The event ids, per web view, of the listeners an event reaches.
  struct Delivery {
    std::shared_ptr<engine::WebViewHandle> webview;
    std::vector<std::uint32_t> ids;
  };
  std::vector<Delivery> select(std::string_view event, const EventTarget& to) const;

  // Delivers an event to every page with a listener it reaches.
  void emit(const Announcement& announcement) const;

  // Whether a page listens for desk://close-requested on this window itself
  // (kind Window or WebviewWindow with its label; kind Any does not count):
  // such a page decides the close, so the shell prevents it.
  bool prevents_close(std::string_view window_label) const;

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    EventTarget target;
  };
  struct PageListeners {
    std::weak_ptr<engine::WebViewHandle> webview;
    std::vector<Listener> listeners;
  };

  mutable std::mutex mutex_;
  std::vector<PageListeners> pages_;
  std::uint32_t next_id_ = 1;
};

// The event group ("event"): listen, unlisten, emit, emit_to.
class EventGroup final : public bridge::CommandGroup {
 public:
  explicit EventGroup(std::shared_ptr<EventListeners> listeners) : listeners_(std::move(listeners)) {}
  std::string_view name() const override { return "event"; }
  bool handle(bridge::CommandCall& call) override;

 private:
  std::shared_ptr<EventListeners> listeners_;
};

// The window events pages can listen for, as announcements: names, camelCase
// payloads (physical pixels) and targets.
namespace window_events {
using config::Theme;
struct Position {
  double x;
  double y;
};

Announcement resized(std::string label, std::uint32_t width, std::uint32_t height);
Announcement moved(std::string label, std::int32_t x, std::int32_t y);
Announcement close_requested(std::string label);
Announcement destroyed(std::string label);
Announcement focused(std::string label);
Announcement blurred(std::string label);
Announcement scale_changed(std::string label, double scale_factor, std::uint32_t width, std::uint32_t height);
Announcement theme_changed(std::string label, Theme theme);
Announcement drag_entered(std::string label, std::vector<std::string> paths, Position position);
Announcement drag_over(std::string label, Position position);
Announcement drag_dropped(std::string label, std::vector<std::string> paths, Position position);
Announcement drag_left(std::string label);
Announcement window_created(std::string label);
Announcement webview_created(std::string label);
}  // namespace window_events

}  // namespace vorlena::events
