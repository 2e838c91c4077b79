// Text the host writes into the scripts it evaluates in pages: string
// literals, and JSON values handed over through JSON.parse of one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlena::bridge {

// A single-quoted script string literal that holds `text`. Backslashes,
// single quotes, control characters and U+2028/U+2029 are escaped, so the
// literal stays one token on one line in any engine; every other byte,
// non-ASCII UTF-8 included, is kept as it is. "<" is not escaped: the scripts
// are evaluated as scripts, never written into HTML.
std::string script_string_literal(std::string_view text);
// Its length, and the same literal appended to `out`, for writers that size
// their buffer first: a body of megabytes holds few characters to escape.
std::size_t script_string_literal_size(std::string_view text);
void append_script_string_literal(std::string& out, std::string_view text);

// `JSON.parse('...')` of a JSON text: engines parse that faster than a large
// script literal, and it holds any JSON text (line ends between tokens
// included).
std::string json_parse_expression(std::string_view json_text);
std::size_t json_parse_expression_size(std::string_view json_text);
void append_json_parse_expression(std::string& out, std::string_view json_text);

}  // namespace vorlena::bridge
