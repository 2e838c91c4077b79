// The scripts through which the host runs a page callback of the bridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/script_text.h"

namespace vorlena::bridge {

// Objects and arrays whose JSON text is longer than this are handed to the
// page as JSON.parse of a string literal: engines parse that faster than a
// large script literal.
inline constexpr std::size_t kJsonParseThreshold = 10240;
// The longest JSON.parse form the host writes (2^30 - 3); past it the bare
// JSON text is used after all.
inline constexpr std::size_t kMaxJsonParseForm = (std::size_t{1} << 30) - 3;

// The script expression for a JSON text as a callback argument: the text
// itself, or `JSON.parse('...')` for a large object or array. `max_form` is
// the limit above; tests pass a small one.
std::string callback_argument(std::string_view json_text, std::size_t max_form = kMaxJsonParseForm);

// `window.__DESK_INTERNALS__.runCallback(I, ARGUMENT)` with an argument that
// is already a script expression.
std::string run_callback_script(std::uint32_t callback, std::string_view argument_expression);

// The callback script for a string argument whose text goes between the
// quotes as it is (see quotes_as_is): written in one buffer.
std::string quoted_callback_script(std::uint32_t callback, std::string_view plain_text);

// The callback script for a JSON value given as its JSON text.
std::string callback_script(std::uint32_t callback, std::string_view json_text);

}  // namespace vorlena::bridge
