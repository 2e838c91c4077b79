/*
 * Splits a media type into a lowercased type, subtype and parameter list, and writes it back in
 * canonical form. The parser rejects the whole input only over its type or subtype; a bad
 * parameter is dropped and parsing goes on at the next semicolon. Names are lowercased before they
 * are stored, so lookups compare exact bytes.
 */
#include "web/media_type.h"

#include <algorithm>

namespace vorlena::shell {

namespace {

bool is_http_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

// The cast matters because char may be signed, which would make bytes from 0x80 up negative and
// fail the last comparison.
bool is_quoted_string_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u <= 0x7E) || u >= 0x80;
}

std::string_view trim_trailing_whitespace(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Collects an HTTP quoted string starting at the opening quote and returns
// its value with the escapes removed; `pos` ends past the closing quote.
std::string collect_quoted_string(std::string_view s, std::size_t& pos) {
  std::string value;
  ++pos;
  while (true) {
    while (pos < s.size() && s[pos] != '"' && s[pos] != '\\') value.push_back(s[pos++]);
    if (pos >= s.size()) break;
    const char quote_or_backslash = s[pos++];
    if (quote_or_backslash == '\\') {
      // A backslash at the very end has nothing to escape, so it is kept as a literal backslash.
      if (pos >= s.size()) {
        value.push_back('\\');
        break;
      }
      value.push_back(s[pos++]);
    } else {
      break;
    }
  }
  return value;
}

}  // namespace

std::optional<MediaType> MediaType::parse(std::string_view input) {
  while (!input.empty() && is_http_whitespace(input.front())) input.remove_prefix(1);
  input = trim_trailing_whitespace(input);

  const std::size_t slash = input.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view type = input.substr(0, slash);
  if (!is_token(type)) return std::nullopt;
  std::size_t pos = slash + 1;
  std::size_t end = std::min(input.find(';', pos), input.size());
  // Whitespace before the ";" is dropped, but whitespace after the "/" stays and makes the token
  // test fail.
  const std::string_view subtype = trim_trailing_whitespace(input.substr(pos, end - pos));
  if (!is_token(subtype)) return std::nullopt;

  MediaType result;
  result.type_ = lower(type);
  result.subtype_ = lower(subtype);
  pos = end;

  while (pos < input.size()) {
    ++pos;  // past ";"
    while (pos < input.size() && is_http_whitespace(input[pos])) ++pos;
    end = pos;
    while (end < input.size() && input[end] != ';' && input[end] != '=') ++end;
    const std::string name = lower(input.substr(pos, end - pos));
    pos = end;
    if (pos < input.size()) {
      // A name without "=" has no value and is skipped; the next turn of the loop steps past this
      // semicolon.
      if (input[pos] == ';') continue;
      ++pos;  // past "="
    }
    if (pos >= input.size()) break;

    std::string value;
    if (input[pos] == '"') {
      // Text between the closing quote and the next ";" is discarded: a="b"c;d=e gives a the value
      // b.
      value = collect_quoted_string(input, pos);
      while (pos < input.size() && input[pos] != ';') ++pos;
    } else {
      end = std::min(input.find(';', pos), input.size());
      value = std::string(trim_trailing_whitespace(input.substr(pos, end - pos)));
      pos = end;
      // An unquoted empty value drops the parameter, while a quoted one ("") is kept.
      if (value.empty()) continue;
    }
    // The first of two equal names wins. Names are not trimmed on the right, so "charset =utf-8"
    // fails the token test.
    if (is_token(name) && std::all_of(value.begin(), value.end(), is_quoted_string_char) &&
        !result.parameter(name).has_value()) {
      result.parameters_.emplace_back(name, std::move(value));
    }
  }
  return result;
}

std::optional<std::string_view> MediaType::parameter(std::string_view name) const {
  for (const auto& [key, value] : parameters_) {
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

std::string MediaType::serialize() const {
  std::string out = essence();
  for (const auto& [name, value] : parameters_) {
    out += ';';
    out += name;
    out += '=';
    if (is_token(value)) {
      out += value;
      continue;
    }
    out += '"';
    for (char c : value) {
      // Puts back the escapes that collect_quoted_string removes, so parsing the output gives the
      // same value.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace vorlena::shell
