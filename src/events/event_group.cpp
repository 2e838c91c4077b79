// The event group: the page commands listen, unlisten, emit and emit_to.
#include "events/event_group.h"

#include <optional>
#include <string>
#include <utility>

#include "bridge/command_args.h"
#include "events/event_name.h"
#include "events/listener_scripts.h"

namespace vorlena::events {
namespace {

using nlohmann::json;

// The event name argument: a string that follows the event-name rule.
Result<std::string> event_name_argument(const bridge::CommandCall& call) {
  auto name = bridge::decode_arg_with(call.request.body, call.command, "event", bridge::read_string);
  if (!name) return name;
  if (!is_valid_event_name(*name)) return Error{invalid_event_name_text(*name)};
  return name;
}

}  // namespace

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

}  // namespace vorlena::events
