/*
 * Finds and checks the arguments of a page call and words the errors for those that do not fit.
 * find_arg locates the value in the payload, and the decoders build on it: decode_arg runs
 * integer_out_of_range before converting, while decode_arg_with hands the value to a reader such
 * as read_u32. Readers return a bare reason, and the caller wraps it once with invalid_args_text
 * to add the key and command.
 */
#include "bridge/command_args.h"

#include <cstdint>

namespace vorlena::bridge {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += inner;
  return text;
}

// Scalars are quoted in the text, but arrays and objects are named by kind alone, so a large
// payload is not copied into the error. The number 5 where a string is wanted gives "invalid type:
// integer `5`, expected a string".
std::string wrong_type_text(const nlohmann::json& value, std::string_view expected) {
  using nlohmann::json;
  // The value as JSON text that never throws: invalid UTF-8 becomes U+FFFD.
  const auto text = [&] { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
  std::string what;
  switch (value.type()) {
    case json::value_t::null: what = "null"; break;
    case json::value_t::boolean: what = "boolean `" + text() + "`"; break;
    // No backquotes here, since the JSON text of a string brings its own double quotes.
    case json::value_t::string: what = "string " + text(); break;
    case json::value_t::array: what = "sequence"; break;
    case json::value_t::object: what = "map"; break;
    case json::value_t::number_float: what = "floating point `" + text() + "`"; break;
    default: what = "integer `" + text() + "`"; break;
  }
  return "invalid type: " + what + ", expected " + std::string(expected);
}

Result<std::string> read_string(const nlohmann::json& value) {
  if (!value.is_string()) return Error{wrong_type_text(value, "a string")};
  return value.get<std::string>();
}

Result<std::uint32_t> read_u32(const nlohmann::json& value) {
  // Stricter than decode_arg for the same type: 1.0 is stored as a float and fails here, though
  // decode_arg would accept it. Both -1 and 4294967296 are refused too.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX)
    return Error{wrong_type_text(value, "u32")};
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

namespace detail {

// An empty result means no objection. For an 8-bit unsigned argument the bounds are 0 and 255, so
// 300 is reported as out of range.
std::optional<std::string> integer_out_of_range(const nlohmann::json& value, long double lowest, long double highest) {
  long double number = 0;
  // Must come before the next test, which is also true for unsigned values: read as int64, a
  // number above 2^63 - 1 would turn negative.
  if (value.is_number_unsigned()) {
    number = static_cast<long double>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    number = static_cast<long double>(value.get<std::int64_t>());
  } else if (value.is_number_float()) {
    const double given = value.get<double>();
    // 3.0 passes as an integer, 2.5 does not; infinities and NaN are stopped before the range
    // test, where NaN would compare false and slip through.
    if (!std::isfinite(given) || std::trunc(given) != given) {
      return "invalid value: number " + value.dump() + ", expected an integer";
    }
    number = static_cast<long double>(given);
  } else {
    return std::nullopt;  // not a number: the decoder reports the wrong type
  }
  if (number < lowest || number > highest) {
    return "invalid value: number " + value.dump() + " is out of range for this argument";
  }
  return std::nullopt;
}

}  // namespace detail

Result<const nlohmann::json*> find_arg(const InvocationBody& body, std::string_view command, std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&body);
  if (!json) {
    return Error{invalid_args_text(key, command,
                                   "command " + std::string(command) + " expected a value for key " + std::string(key) +
                                       " but the IPC call used a bytes payload")};
  }
  if (json->is_object()) {
    auto it = json->find(key);
    // The pointer leads into body, so it is good only while body lives unchanged. A null value
    // counts as found.
    if (it != json->end()) return &*it;
  }
  // JSON that is not an object gets the same text as an absent key.
  return Error{
      invalid_args_text(key, command, "command " + std::string(command) + " missing required key " + std::string(key))};
}

Result<std::shared_ptr<Channel>> decode_channel_arg(const InvocationBody& body, std::string_view command,
                                                    std::string_view key, std::weak_ptr<engine::WebViewHandle> webview,
                                                    std::shared_ptr<ChannelDataQueue> queue) {
  auto text = decode_arg<std::string>(body, command, key);
  // This error already names the key and command; the one from parse_channel_id does not and is
  // wrapped below.
  if (!text) return text.error();
  auto id = parse_channel_id(*text);
  if (!id) return Error{invalid_args_text(key, command, id.error().message)};
  // As a command channel it sends its end message when the last owner lets go.
  return std::make_shared<Channel>(ChannelKind::Command, *id, std::move(webview), std::move(queue));
}

}  // namespace vorlena::bridge
