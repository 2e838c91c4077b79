// Small readers and writers shared by the two transports of the page bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/scheme_records.h"
#include "base/result.h"

namespace vorlena::bridge {

// An unsigned 32-bit decimal: an optional "+", then one or more ASCII digits,
// no sign, space or other character, at most 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// True when every byte is a tab or visible ASCII (32 to 126): a header value
// that can be read as a string.
bool is_header_string(std::string_view value);

// True when the JSON writer writes `text` between its quotes as it is:
// printable ASCII without a quote or a backslash.
bool quotes_as_is(std::string_view text);

// Compact JSON text of a value; fails with the writer's text when the value
// holds a string that is not valid UTF-8.
Result<std::string> to_json_text(const nlohmann::json& value);

// Compact JSON text of a string value; invalid UTF-8 becomes U+FFFD.
std::string json_quote(std::string_view text);

// The value of a JSON text in the plain form JSON.stringify writes for
// most arguments: no space, strings of printable ASCII without escapes,
// whole numbers of plain digits (0 to 18 digits, no sign), true, false, null,
// arrays and objects of these, nested at most 32 deep. Read without the full
// parser; none for every other text (which the full parser then reads, and
// which may still be valid JSON). What it reads equals the full parser's
// value of the same text.
std::optional<nlohmann::json> read_plain_json(std::string_view text);

// Bytes written as a JSON array of byte values ("[1,2,3]").
std::string byte_array_json(const engine::Bytes& bytes);

}  // namespace vorlena::bridge
