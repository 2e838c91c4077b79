// The window events pages can listen for: their names, payloads and targets, once for every platform.
#include "events/window_events.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace vorlena::events::window_events {
namespace {
using nlohmann::json;
// The JSON library reads a list of pairs whose first items are strings as an object, so 800 by 600
// becomes {"width":800,"height":600}.
json size_json(std::uint32_t width, std::uint32_t height) { return {{"width", width}, {"height", height}}; }
json position_json(Position p) { return {{"x", p.x}, {"y", p.y}}; }
// The target is the window with this label, whereas to_label below uses the any-label target.
// Events that pass no payload carry JSON null.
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
// The coordinates are signed because a window can lie left of or above the primary screen's
// origin.
Announcement moved(std::string label, std::int32_t x, std::int32_t y) {
  return to_window("desk://move", std::move(label), {{"x", x}, {"y", y}});
}
Announcement close_requested(std::string label) { return to_window("desk://close-requested", std::move(label)); }
Announcement destroyed(std::string label) { return to_window("desk://destroyed", std::move(label)); }
Announcement focused(std::string label) { return to_window("desk://focus", std::move(label)); }
Announcement blurred(std::string label) { return to_window("desk://blur", std::move(label)); }
// The size is nested here, while `resized` sends it as the whole payload: scale 1.5 at 1200 by 900
// gives {"scaleFactor":1.5,"size":{"width":1200,"height":900}}.
Announcement scale_changed(std::string label, double scale_factor, std::uint32_t width, std::uint32_t height) {
  return to_window("desk://scale-change", std::move(label),
                   {{"scaleFactor", scale_factor}, {"size", size_json(width, height)}});
}
// The payload is the theme's name itself, not an object around it.
Announcement theme_changed(std::string label, Theme theme) {
  return to_window("desk://theme-changed", std::move(label), config::theme_name(theme));
}
// The paths become a JSON array of strings. Bytes that are not UTF-8 are accepted at this point
// and matter only when the value is dumped to text, which is why script_json_text replaces them.
Announcement drag_entered(std::string label, std::vector<std::string> paths, Position position) {
  return to_label("desk://drag-enter", std::move(label),
                  {{"paths", std::move(paths)}, {"position", position_json(position)}});
}
// Only the position is sent, so a page that needs the paths during the drag must keep those from
// the enter event.
Announcement drag_over(std::string label, Position position) {
  return to_label("desk://drag-over", std::move(label), {{"position", position_json(position)}});
}
Announcement drag_dropped(std::string label, std::vector<std::string> paths, Position position) {
  return to_label("desk://drag-drop", std::move(label),
                  {{"paths", std::move(paths)}, {"position", position_json(position)}});
}
Announcement drag_left(std::string label) { return to_label("desk://drag-leave", std::move(label)); }
// The target is anyone, so the label travels in the payload, as {"label":"main"} for a window
// called main; otherwise listeners could not tell which window appeared.
Announcement window_created(std::string label) {
  return {"desk://window-created", {{"label", label}}, EventTarget::any()};
}
Announcement webview_created(std::string label) {
  return {"desk://webview-created", {{"label", label}}, EventTarget::any()};
}

}  // namespace vorlena::events::window_events
