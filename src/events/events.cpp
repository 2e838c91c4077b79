#include "events/events.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <utility>

#include "base/utf8.h"
#include "bridge/command_args.h"
#include "bridge/script_text.h"

namespace vorlena::events {
namespace {

using nlohmann::json;

struct CodePointRange {
  char32_t first;
  char32_t last;
};
constexpr CodePointRange kAlphanumeric[] = {
#include "web/unicode_alnum.inc"
};

bool is_unicode_alphanumeric(char32_t c) {
  auto it = std::upper_bound(std::begin(kAlphanumeric), std::end(kAlphanumeric), c,
                             [](char32_t value, const CodePointRange& r) { return value < r.first; });
  return it != std::begin(kAlphanumeric) && c <= std::prev(it)->last;
}

// JSON text that never throws: invalid UTF-8 in strings (file paths that are
// not UTF-8, say) becomes U+FFFD.
std::string json_text_replacing_bad_utf8(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

constexpr std::array<std::pair<EventTarget::Kind, std::string_view>, 6> kKindNames = {{
    {EventTarget::Kind::Any, "Any"},
    {EventTarget::Kind::AnyLabel, "AnyLabel"},
    {EventTarget::Kind::App, "App"},
    {EventTarget::Kind::Window, "Window"},
    {EventTarget::Kind::Webview, "Webview"},
    {EventTarget::Kind::WebviewWindow, "WebviewWindow"},
}};

std::string_view kind_name(EventTarget::Kind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "Any";
}

// The event name argument: a string that follows the event-name rule.
Result<std::string> event_name_argument(const bridge::CommandCall& call) {
  auto name = bridge::decode_arg_with(call.request.body, call.command, "event", bridge::read_string);
  if (!name) return name;
  if (!is_valid_event_name(*name)) return Error{invalid_event_name_text(*name)};
  return name;
}

}  // namespace

// --- Targets -----------------------------------------------------------------

json EventTarget::to_json() const {
  json out = {{"kind", std::string(kind_name(kind))}};
  if (has_label()) out["label"] = label;
  return out;
}

Result<EventTarget> EventTarget::from_json(const json& value) {
  if (!value.is_object()) return Error{bridge::wrong_type_text(value, "an event target")};
  auto kind = value.find("kind");
  if (kind == value.end()) return Error{"missing field `kind`"};
  if (!kind->is_string()) return Error{bridge::wrong_type_text(*kind, "an event target kind")};
  const auto& name = kind->get_ref<const std::string&>();
  auto known = std::find_if(kKindNames.begin(), kKindNames.end(), [&](const auto& k) { return k.second == name; });
  if (known == kKindNames.end()) {
    return Error{"unknown variant `" + name +
                 "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"};
  }
  EventTarget target{known->first, {}};
  if (target.has_label()) {
    auto label = value.find("label");
    if (label == value.end()) return Error{"missing field `label`"};
    if (!label->is_string()) return Error{bridge::wrong_type_text(*label, "a string")};
    target.label = label->get<std::string>();
  }
  return target;
}

// Which listeners an event reaches, by the target it is sent to:
// - Any (a broadcast, "everyone") reaches every listener;
// - a listener registered for Any hears every event;
// - AnyLabel(L) reaches every listener that names the label L, whatever its kind;
// - App reaches App listeners;
// - Window(L) reaches Window(L) and WebviewWindow(L) listeners, Webview(L)
//   reaches Webview(L) and WebviewWindow(L), and WebviewWindow(L) reaches all
//   three: a WebviewWindow listener stands for both halves of a window that
//   holds one web view, and an event for that pair is for both.
// A listener for AnyLabel(L) hears only events sent to L's label as such (and
// broadcasts): it asked for events "of whatever is labelled L", which the
// shell announces as AnyLabel (the drag events).
bool target_reaches(const EventTarget& to, const EventTarget& listener) {
  using Kind = EventTarget::Kind;
  if (to.kind == Kind::Any || listener.kind == Kind::Any) return true;
  if (to.kind == Kind::App) return listener.kind == Kind::App;
  if (!listener.has_label() || listener.label != to.label) return false;
  switch (to.kind) {
    case Kind::AnyLabel: return true;
    case Kind::Window: return listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow;
    case Kind::Webview: return listener.kind == Kind::Webview || listener.kind == Kind::WebviewWindow;
    case Kind::WebviewWindow: return listener.kind != Kind::AnyLabel;
    default: return false;
  }
}

// --- Names and scripts ---------------------------------------------------------

bool is_valid_event_name(std::string_view name) {
  std::u32string code_points;
  if (name.empty() || !base::decode_utf8(name, code_points, base::BadUtf8::Fail)) return false;
  return std::all_of(code_points.begin(), code_points.end(), [](char32_t c) {
    return c == '-' || c == '/' || c == ':' || c == '_' || is_unicode_alphanumeric(c);
  });
}

std::string invalid_event_name_text(std::string_view name) {
  return "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name);
}

// The registry and its per-event objects have no prototype and are defined as
// own properties, so an event named "__proto__" or "constructor" stays an
// ordinary entry and never reaches Object.prototype.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler_id) {
  const std::string name = bridge::script_string_literal(event);
  return "(function () {"
         " var own = Object.prototype.hasOwnProperty;"
         " var registry = window.__internal_unstable_listeners_object_id__;"
         " if (registry === undefined || registry === null) {"
         " registry = Object.create(null);"
         " Object.defineProperty(window, '__internal_unstable_listeners_object_id__',"
         " { value: registry, configurable: true, writable: true }); }"
         " if (!own.call(registry, " +
         name +
         ")) {"
         " Object.defineProperty(registry, " +
         name +
         ","
         " { value: Object.create(null), configurable: true, enumerable: true, writable: true }); }"
         " Object.defineProperty(registry[" +
         name + "], " + std::to_string(event_id) +
         ","
         " { value: { target: " +
         json_text_replacing_bad_utf8(target.to_json()) + ", handlerId: " + std::to_string(handler_id) +
         " },"
         " configurable: true, enumerable: true });"
         " })();";
}

std::string unlisten_script(std::string_view event, std::uint32_t event_id) {
  const std::string name = bridge::script_string_literal(event);
  return "(function () {"
         " var registry = window.__internal_unstable_listeners_object_id__;"
         " if (registry && Object.prototype.hasOwnProperty.call(registry, " +
         name +
         ")) {"
         " delete registry[" +
         name + "][" + std::to_string(event_id) +
         "]; }"
         " })();";
}

std::string emit_script(std::string_view event, std::string_view payload_json, const std::vector<std::uint32_t>& ids) {
  std::string id_list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) id_list += ',';
    id_list += std::to_string(ids[i]);
  }
  id_list += ']';
  return "(function () {"
         " var deliver = window.__internal_unstable_listeners_function_id__;"
         " if (deliver) { deliver({event: " +
         bridge::script_string_literal(event) + ", payload: " + std::string(payload_json) + "}, " + id_list +
         "); }"
         " })();";
}

// --- The listener registry --------------------------------------------------------

std::uint32_t EventListeners::listen(const std::shared_ptr<engine::WebViewHandle>& webview, std::string event,
                                     EventTarget target) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  if (next_id_ == 0) next_id_ = 1;
  auto page = std::find_if(pages_.begin(), pages_.end(), [&](const PageListeners& p) {
    return !p.webview.owner_before(webview) && !webview.owner_before(p.webview);
  });
  if (page == pages_.end()) {
    // A web view that is gone leaves its slot to the next one.
    page = std::find_if(pages_.begin(), pages_.end(), [](const PageListeners& p) { return p.webview.expired(); });
    if (page == pages_.end()) page = pages_.insert(pages_.end(), PageListeners{});
    *page = PageListeners{webview, {}};
  }
  page->listeners.push_back(Listener{id, std::move(event), std::move(target)});
  return id;
}

bool EventListeners::unlisten(const engine::WebViewHandle& webview, std::string_view event, std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  for (auto& page : pages_) {
    if (page.webview.lock().get() != &webview) continue;
    auto it = std::find_if(page.listeners.begin(), page.listeners.end(),
                           [&](const Listener& l) { return l.id == event_id && l.event == event; });
    if (it == page.listeners.end()) return false;
    page.listeners.erase(it);
    return true;
  }
  return false;
}

void EventListeners::forget(const engine::WebViewHandle& webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const PageListeners& p) {
    auto held = p.webview.lock();
    return !held || held.get() == &webview;
  });
}

std::vector<EventListeners::Delivery> EventListeners::select(std::string_view event, const EventTarget& to) const {
  std::lock_guard lock(mutex_);
  std::vector<Delivery> out;
  for (const auto& page : pages_) {
    auto webview = page.webview.lock();
    if (!webview) continue;
    Delivery delivery{webview, {}};
    for (const auto& listener : page.listeners) {
      if (listener.event == event && target_reaches(to, listener.target)) delivery.ids.push_back(listener.id);
    }
    if (!delivery.ids.empty()) out.push_back(std::move(delivery));
  }
  return out;
}

void EventListeners::emit(const Announcement& announcement) const {
  auto deliveries = select(announcement.event, announcement.target);
  if (deliveries.empty()) return;
  const std::string payload = json_text_replacing_bad_utf8(announcement.payload);
  for (auto& delivery : deliveries) {
    delivery.webview->evaluate_script(emit_script(announcement.event, payload, delivery.ids));
  }
}

bool EventListeners::prevents_close(std::string_view window_label) const {
  using Kind = EventTarget::Kind;
  std::lock_guard lock(mutex_);
  for (const auto& page : pages_) {
    if (page.webview.expired()) continue;
    for (const auto& l : page.listeners) {
      if (l.event == "desk://close-requested" &&
          (l.target.kind == Kind::Window || l.target.kind == Kind::WebviewWindow) && l.target.label == window_label) {
        return true;
      }
    }
  }
  return false;
}

// --- The event group -------------------------------------------------------------

bool EventGroup::handle(bridge::CommandCall& call) {
  const std::string& command = call.command;
  auto fail = [&](const Error& e) {
    call.respond(bridge::error_reply(e.message));
    return true;
  };
  if ((command == "listen" || command == "unlisten") && !call.webview) {
    return fail(Error{"failed to acquire webview reference"});
  }

  if (command == "listen") {
    auto event = event_name_argument(call);
    if (!event) return fail(event.error());
    auto target = bridge::decode_arg_with(call.request.body, command, "target", EventTarget::from_json);
    if (!target) return fail(target.error());
    auto handler = bridge::decode_arg_with(call.request.body, command, "handler", bridge::read_u32);
    if (!handler) return fail(handler.error());
    const std::uint32_t id = listeners_->listen(call.webview, *event, *target);
    // The page learns the listener before any event can be sent to it.
    call.webview->evaluate_script(listen_script(*event, id, *target, *handler));
    call.respond(bridge::ReplyJson{std::to_string(id)});
    return true;
  }
  if (command == "unlisten") {
    auto event = event_name_argument(call);
    if (!event) return fail(event.error());
    auto id = bridge::decode_arg_with(call.request.body, command, "eventId", bridge::read_u32);
    if (!id) return fail(id.error());
    if (listeners_->unlisten(*call.webview, *event, *id)) call.webview->evaluate_script(unlisten_script(*event, *id));
    call.respond(bridge::ReplyJson{"null"});
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    EventTarget target = EventTarget::any();
    if (command == "emit_to") {
      auto to = bridge::decode_arg_with(call.request.body, command, "target", EventTarget::from_json);
      if (!to) return fail(to.error());
      target = std::move(*to);
    }
    auto event = event_name_argument(call);
    if (!event) return fail(event.error());
    auto payload = bridge::decode_optional_arg<json>(call.request.body, command, "payload");
    if (!payload) return fail(payload.error());
    listeners_->emit(Announcement{*event, payload->value_or(json()), std::move(target)});
    call.respond(bridge::ReplyJson{"null"});
    return true;
  }
  return false;
}

// --- Window announcements ----------------------------------------------------------

namespace window_events {
namespace {
json size_json(std::uint32_t width, std::uint32_t height) { return {{"width", width}, {"height", height}}; }
json position_json(Position p) { return {{"x", p.x}, {"y", p.y}}; }
Announcement to_window(std::string_view event, std::string label, json payload = nullptr) {
  return {std::string(event), std::move(payload), EventTarget::window(std::move(label))};
}
Announcement to_label(std::string_view event, std::string label, json payload = nullptr) {
  return {std::string(event), std::move(payload), EventTarget::any_label(std::move(label))};
}
}  // namespace

Announcement resized(std::string label, std::uint32_t width, std::uint32_t height) {
  return to_window("desk://resize", std::move(label), size_json(width, height));
}
Announcement moved(std::string label, std::int32_t x, std::int32_t y) {
  return to_window("desk://move", std::move(label), {{"x", x}, {"y", y}});
}
Announcement close_requested(std::string label) { return to_window("desk://close-requested", std::move(label)); }
Announcement destroyed(std::string label) { return to_window("desk://destroyed", std::move(label)); }
Announcement focused(std::string label) { return to_window("desk://focus", std::move(label)); }
Announcement blurred(std::string label) { return to_window("desk://blur", std::move(label)); }
Announcement scale_changed(std::string label, double scale_factor, std::uint32_t width, std::uint32_t height) {
  return to_window("desk://scale-change", std::move(label),
                   {{"scaleFactor", scale_factor}, {"size", size_json(width, height)}});
}
Announcement theme_changed(std::string label, Theme theme) {
  return to_window("desk://theme-changed", std::move(label), config::theme_name(theme));
}
Announcement drag_entered(std::string label, std::vector<std::string> paths, Position position) {
  return to_label("desk://drag-enter", std::move(label),
                  {{"paths", std::move(paths)}, {"position", position_json(position)}});
}
Announcement drag_over(std::string label, Position position) {
  return to_label("desk://drag-over", std::move(label), {{"position", position_json(position)}});
}
Announcement drag_dropped(std::string label, std::vector<std::string> paths, Position position) {
  return to_label("desk://drag-drop", std::move(label),
                  {{"paths", std::move(paths)}, {"position", position_json(position)}});
}
Announcement drag_left(std::string label) { return to_label("desk://drag-leave", std::move(label)); }
Announcement window_created(std::string label) {
  return {"desk://window-created", {{"label", label}}, EventTarget::any()};
}
Announcement webview_created(std::string label) {
  return {"desk://webview-created", {{"label", label}}, EventTarget::any()};
}
}  // namespace window_events

}  // namespace vorlena::events
