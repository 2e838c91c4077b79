// The scripts that keep a page's listener registry in step with the host's and deliver events.
#include "events/listener_scripts.h"

#include "bridge/script_text.h"

namespace vorlena::events {

// An indent of -1 keeps the text on one line, and the `false` leaves non-ASCII characters
// unescaped.
std::string script_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The registry and its per-event objects have no prototype and are defined as
// own properties, so an event named "__proto__" or "constructor" stays an
// ordinary entry and never reaches Object.prototype.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler_id) {
  // The literal is spliced in below as a JavaScript expression, both as an argument and between
  // brackets, so it has to carry its own quotes.
  const std::string name = bridge::script_string_literal(event);
  // The function wrapper keeps `own` and `registry` out of the page's globals. Each level is
  // created only when missing, so a second listener for an event joins the first instead of
  // replacing it. The entry must stay configurable, or the `delete` in unlisten_script would fail.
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
         script_json_text(target.to_json()) + ", handlerId: " + std::to_string(handler_id) +
         " },"
         " configurable: true, enumerable: true });"
         " })();";
}

std::string unlisten_script(std::string_view event, std::uint32_t event_id) {
  const std::string name = bridge::script_string_literal(event);
  // Without the own-property test, an event that was never registered would make `registry[name]`
  // undefined, and deleting from it would throw. Deleting an unknown id does nothing, and the
  // per-event object stays behind even when its last entry goes.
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

// `payload_json` is pasted in unquoted, so it must already be a complete JSON value; empty text
// would leave a syntax error. Ids 3 and 7 arrive in the page as `[3,7]`, while an empty list still
// calls the function, with `[]`.
std::string emit_script(std::string_view event, std::string_view payload_json, const std::vector<std::uint32_t>& ids) {
  std::string id_list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) id_list += ',';
    id_list += std::to_string(ids[i]);
  }
  id_list += ']';
  // A page that has not defined the delivery function drops the event silently.
  return "(function () {"
         " var deliver = window.__internal_unstable_listeners_function_id__;"
         " if (deliver) { deliver({event: " +
         bridge::script_string_literal(event) + ", payload: " + std::string(payload_json) + "}, " + id_list +
         "); }"
         " })();";
}

}  // namespace vorlena::events
