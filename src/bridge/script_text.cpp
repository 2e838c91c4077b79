#include "bridge/script_text.h"

#include <array>

namespace vorlena::bridge {
namespace {

constexpr std::string_view kJsonParseOpen = "JSON.parse(";
constexpr std::string_view kJsonParseClose = ")";

// "\x00" .. "\x1F": the escapes of the control characters (line ends take
// their short forms below).
constexpr auto kControlEscapes = [] {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::array<std::array<char, 4>, 0x20> table{};
  for (std::size_t c = 0; c < table.size(); ++c) table[c] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
  return table;
}();

// The escape of the character at `text[i]` and the bytes it stands for; an
// empty escape when the byte is written as it is.
std::string_view escape_at(std::string_view text, std::size_t i, std::size_t& length) {
  length = 1;
  const auto c = static_cast<unsigned char>(text[i]);
  switch (c) {
    case '\\': return "\\\\";
    case '\'': return "\\'";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case 0xE2:
      // U+2028 and U+2029 end a line in older engines, even inside a literal.
      if (text.substr(i, 3) == "\xE2\x80\xA8") return length = 3, "\\u2028";
      if (text.substr(i, 3) == "\xE2\x80\xA9") return length = 3, "\\u2029";
      return {};
    default:
      if (c < 0x20) return std::string_view(kControlEscapes[c].data(), kControlEscapes[c].size());
      return {};
  }
}

// The bytes escape_at may escape. Bodies of megabytes hold few of them, so
// the scan skips the rest one table lookup at a time.
constexpr auto kMayEscape = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < 0x20; ++c) table[c] = true;
  table['\\'] = table['\''] = table[0xE2] = true;
  return table;
}();

// The next character from `i` on that is escaped: its position (text.size()
// when none), its escape and, in `length`, the bytes it stands for.
std::size_t next_escape(std::string_view text, std::size_t i, std::string_view& escaped, std::size_t& length) {
  for (; i < text.size(); ++i) {
    if (!kMayEscape[static_cast<unsigned char>(text[i])]) continue;
    escaped = escape_at(text, i, length);
    if (!escaped.empty()) return i;
  }
  return text.size();
}

}  // namespace

std::size_t script_string_literal_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  std::string_view escaped;
  std::size_t length = 0;
  for (std::size_t i = next_escape(text, 0, escaped, length); i < text.size();
       i = next_escape(text, i + length, escaped, length)) {
    size += escaped.size() - length;
  }
  return size;
}

// Appends in runs between the characters that need escaping.
void append_script_string_literal(std::string& out, std::string_view text) {
  out += '\'';
  std::size_t run = 0;
  std::string_view escaped;
  std::size_t length = 0;
  for (std::size_t i = next_escape(text, 0, escaped, length); i < text.size();
       i = next_escape(text, i + length, escaped, length)) {
    out.append(text.substr(run, i - run));
    out += escaped;
    run = i + length;
  }
  out.append(text.substr(run));
  out += '\'';
}

std::string script_string_literal(std::string_view text) {
  std::string out;
  out.reserve(script_string_literal_size(text));
  append_script_string_literal(out, text);
  return out;
}

std::size_t json_parse_expression_size(std::string_view json_text) {
  return kJsonParseOpen.size() + script_string_literal_size(json_text) + kJsonParseClose.size();
}

void append_json_parse_expression(std::string& out, std::string_view json_text) {
  out += kJsonParseOpen;
  append_script_string_literal(out, json_text);
  out += kJsonParseClose;
}

std::string json_parse_expression(std::string_view json_text) {
  std::string out;
  out.reserve(json_parse_expression_size(json_text));
  append_json_parse_expression(out, json_text);
  return out;
}

}  // namespace vorlena::bridge
