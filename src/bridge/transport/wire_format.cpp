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

bool quotes_as_is(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || byte == '"' || byte == '\\') return false;
  }
  return true;
}

namespace {

// A recursive reader of the plain form: each step either reads its value
// and moves on, or gives up for the whole text.
class PlainJsonReader {
 public:
  explicit PlainJsonReader(std::string_view text) : text_(text) {}

  std::optional<nlohmann::json> read() {
    nlohmann::json value;
    if (!read_value(value, 0) || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kMaxDepth = 32;
  static constexpr std::size_t kMaxDigits = 18;  // below 2^63: always an unsigned number

  bool next_is(char c) const { return at_ < text_.size() && text_[at_] == c; }

  bool read_literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool read_string(std::string& out) {
    const std::size_t start = ++at_;  // past the opening quote
    for (; at_ < text_.size(); ++at_) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        out.assign(text_.data() + start, at_ - start);
        ++at_;
        return true;
      }
      if (c < 0x20 || c > 0x7E || c == '\\') return false;
    }
    return false;
  }

  bool read_number(nlohmann::json& out) {
    const std::size_t start = at_;
    std::uint64_t value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - start;
    if (digits == 0 || digits > kMaxDigits || (digits > 1 && text_[start] == '0')) return false;
    // A fraction or an exponent is not plain.
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
    out = nlohmann::json(static_cast<nlohmann::json::number_unsigned_t>(value));
    return true;
  }

  bool read_value(nlohmann::json& out, int depth) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = nlohmann::json(std::move(text));
        return true;
      }
      case '{': return depth < kMaxDepth && read_object(out, depth + 1);
      case '[': return depth < kMaxDepth && read_array(out, depth + 1);
      case 't': return read_literal("true") && (out = true, true);
      case 'f': return read_literal("false") && (out = false, true);
      case 'n': return read_literal("null") && (out = nullptr, true);
      default: return read_number(out);
    }
  }

  bool read_array(nlohmann::json& out, int depth) {
    ++at_;
    out = nlohmann::json::array();
    auto& items = out.get_ref<nlohmann::json::array_t&>();
    if (next_is(']')) return ++at_, true;
    while (true) {
      if (!read_value(items.emplace_back(), depth)) return false;
      if (next_is(']')) return ++at_, true;
      if (!next_is(',')) return false;
      ++at_;
    }
  }

  bool read_object(nlohmann::json& out, int depth) {
    ++at_;
    out = nlohmann::json::object();
    auto& members = out.get_ref<nlohmann::json::object_t&>();
    if (next_is('}')) return ++at_, true;
    std::string name;
    while (true) {
      if (!next_is('"') || !read_string(name) || !next_is(':')) return false;
      ++at_;
      // A repeated name keeps its last value, as the full parser does.
      if (!read_value(members[name], depth)) return false;
      if (next_is('}')) return ++at_, true;
      if (!next_is(',')) return false;
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<nlohmann::json> read_plain_json(std::string_view text) { return PlainJsonReader(text).read(); }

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
