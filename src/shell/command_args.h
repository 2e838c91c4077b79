// Reading a command's arguments from the payload of a page call: the payload
// is a JSON object keyed by argument name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/channels.h"
#include "shell/invocation.h"
#include "shell/result.h"

namespace vorlena::shell {

// "invalid args `KEY` for command `COMMAND`: INNER", the text a page receives.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner);

// The JSON value under `key`, or the full failure text when the payload is
// bytes or not an object holding that key.
Result<const nlohmann::json*> find_arg(const InvocationBody& body, std::string_view command, std::string_view key);

// Reads argument `key` of `command` as a T (any type nlohmann::json converts
// to). Fails with the text a page receives; wrong types carry the JSON
// decoder's own text.
template <class T>
Result<T> decode_arg(const InvocationBody& body, std::string_view command, std::string_view key) {
  auto found = find_arg(body, command, key);
  if (!found) return found.error();
  try {
    return (*found)->template get<T>();
  } catch (const nlohmann::json::exception& e) {
    return Error{invalid_args_text(key, command, e.what())};
  }
}

// An optional argument: absent or null gives nothing; bytes payloads and
// wrong types fail as for decode_arg.
template <class T>
Result<std::optional<T>> decode_optional_arg(const InvocationBody& body, std::string_view command,
                                             std::string_view key) {
  if (const auto* json = std::get_if<nlohmann::json>(&body); json && json->is_object()) {
    auto it = json->find(key);
    if (it == json->end() || it->is_null()) return std::optional<T>();
  }
  auto value = decode_arg<T>(body, command, key);
  if (!value) return value.error();
  return std::optional<T>(std::move(*value));
}

// A channel argument ("__CHANNEL__:ID") as a command channel to that page
// callback in `webview`.
Result<std::shared_ptr<Channel>> decode_channel_arg(const InvocationBody& body, std::string_view command,
                                                    std::string_view key, std::weak_ptr<Webview> webview,
                                                    std::shared_ptr<ChannelDataQueue> queue);

}  // namespace vorlena::shell
