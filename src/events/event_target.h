// Whom an event is for and which listeners it reaches, apart from how listeners are stored.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.h"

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

// One event for pages: its name, JSON payload and target.
struct Announcement {
  std::string event;
  nlohmann::json payload;
  EventTarget target;
};

}  // namespace vorlena::events
