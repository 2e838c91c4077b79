// Reading a command's arguments from the payload of a page call: the payload
// is a JSON object keyed by argument name.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/channels.h"
#include "bridge/invocation.h"
#include "base/result.h"

namespace vorlena::bridge {

// "invalid args `KEY` for command `COMMAND`: INNER", the text a page receives.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner);

// The JSON value under `key`, or the full failure text when the payload is
// bytes or not an object holding that key.
Result<const nlohmann::json*> find_arg(const InvocationBody& body, std::string_view command, std::string_view key);

namespace detail {

// The JSON decoder casts numbers to integer types without looking at their
// range: -1 would become 4294967295, and a float beyond the type's range is
// undefined behaviour. So every integer a T holds is checked first; the text
// says which number did not fit.
std::optional<std::string> integer_out_of_range(const nlohmann::json& value, long double lowest, long double highest);

template <class T>
struct NumberCheck {
  static std::optional<std::string> check(const nlohmann::json&) { return std::nullopt; }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct NumberCheck<T> {
  static std::optional<std::string> check(const nlohmann::json& value) {
    return integer_out_of_range(value, static_cast<long double>(std::numeric_limits<T>::lowest()),
                                static_cast<long double>(std::numeric_limits<T>::max()));
  }
};

template <class T>
struct NumberCheck<std::optional<T>> {
  static std::optional<std::string> check(const nlohmann::json& value) {
    return value.is_null() ? std::nullopt : NumberCheck<T>::check(value);
  }
};

template <class T, class A>
struct NumberCheck<std::vector<T, A>> {
  static std::optional<std::string> check(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    for (const auto& item : value) {
      if (auto bad = NumberCheck<T>::check(item)) return bad;
    }
    return std::nullopt;
  }
};

template <class K, class T, class C, class A>
struct NumberCheck<std::map<K, T, C, A>> {
  static std::optional<std::string> check(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    for (const auto& item : value.items()) {
      if (auto bad = NumberCheck<T>::check(item.value())) return bad;
    }
    return std::nullopt;
  }
};

}  // namespace detail

// Reads argument `key` of `command` as a T (any type nlohmann::json converts
// to). Fails with the text a page receives; wrong types carry the JSON
// decoder's own text, integers outside T's range a text of their own.
template <class T>
Result<T> decode_arg(const InvocationBody& body, std::string_view command, std::string_view key) {
  auto found = find_arg(body, command, key);
  if (!found) return found.error();
  if (auto bad = detail::NumberCheck<T>::check(**found)) return Error{invalid_args_text(key, command, *bad)};
  try {
    return (*found)->template get<T>();
  } catch (const nlohmann::json::exception& e) {
    return Error{invalid_args_text(key, command, e.what())};
  }
}

// Reads argument `key` of `command` with `read`, which turns its JSON value
// into a Result<T> whose failure text is wrapped in the outer text above.
// Fails as find_arg does when the argument is not there.
template <class Read>
auto decode_arg_with(const InvocationBody& body, std::string_view command, std::string_view key, Read&& read)
    -> std::invoke_result_t<Read, const nlohmann::json&> {
  auto found = find_arg(body, command, key);
  if (!found) return found.error();
  auto value = std::forward<Read>(read)(**found);
  if (!value) return Error{invalid_args_text(key, command, value.error().message)};
  return value;
}

// "invalid type: KIND VALUE, expected EXPECTED": the text for a value of the
// wrong type that names what was given and what was wanted.
std::string wrong_type_text(const nlohmann::json& value, std::string_view expected);

// Readers for decode_arg_with that fail with wrong_type_text.
Result<std::string> read_string(const nlohmann::json& value);
Result<std::uint32_t> read_u32(const nlohmann::json& value);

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
                                                    std::string_view key, std::weak_ptr<engine::WebViewHandle> webview,
                                                    std::shared_ptr<ChannelDataQueue> queue);

}  // namespace vorlena::bridge
