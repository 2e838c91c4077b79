#include "bridge/transport/wire_format.h"

#include <limits>

namespace vorlena::bridge {

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_header_string(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

namespace {

// True when the JSON writer would write `text` between its quotes as it is:
// printable ASCII without a quote or a backslash.
bool quotes_as_is(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || byte == '"' || byte == '\\') return false;
  }
  return true;
}

}  // namespace

Result<std::string> to_json_text(const nlohmann::json& value) {
  // Refusals and other short texts, most replies that fail: quoted without
  // the writer's escaping machinery.
  if (const auto* text = value.get_ptr<const std::string*>(); text && quotes_as_is(*text)) {
    std::string out;
    out.reserve(text->size() + 2);
    out.push_back('"');
    out += *text;
    out.push_back('"');
    return out;
  }
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return Error{e.what()};
  }
}

std::string json_quote(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Sized exactly first, then written digit by digit: a body of megabytes
// becomes its text in one allocation.
std::string byte_array_json(const engine::Bytes& bytes) {
  std::size_t size = 2 + (bytes.empty() ? 0 : bytes.size() - 1);
  for (const std::uint8_t b : bytes) size += b < 10 ? 1 : b < 100 ? 2 : 3;
  std::string out(size, '\0');
  char* p = out.data();
  *p++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) *p++ = ',';
    const std::uint8_t b = bytes[i];
    if (b >= 100) *p++ = static_cast<char>('0' + b / 100);
    if (b >= 10) *p++ = static_cast<char>('0' + b / 10 % 10);
    *p++ = static_cast<char>('0' + b % 10);
  }
  *p = ']';
  return out;
}

}  // namespace vorlena::bridge
