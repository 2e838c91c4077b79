// Whom an event is for and which listeners it reaches, apart from how listeners are stored.
#include "events/event_target.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "bridge/command_args.h"

namespace vorlena::events {
namespace {

using nlohmann::json;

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

}  // namespace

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

}  // namespace vorlena::events
