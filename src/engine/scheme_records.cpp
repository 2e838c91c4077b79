#include "engine/scheme_records.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace vorlena::engine {

namespace {
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

HeaderMap::HeaderMap(std::initializer_list<Field> fields) {
  std::size_t bytes = 0;
  for (const auto& [name, value] : fields) bytes += name.size() + value.size() + 2;
  reserve(fields.size(), bytes);
  for (const auto& [name, value] : fields) append(name, value);
}

std::optional<std::string_view> HeaderMap::find(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto [field_name, value] = field(i);
    if (equals_ignoring_ascii_case(field_name, name)) return value;
  }
  return std::nullopt;
}

void HeaderMap::reserve(std::size_t fields, std::size_t text_bytes) {
  entries_.reserve(fields);
  text_.reserve(text_bytes);
}

void HeaderMap::append(std::string_view name, std::string_view value) {
  const char* begin = text_.data();
  const char* end = text_.data() + text_.size();
  const auto inside = [&](std::string_view v) {
    return !v.empty() && std::less_equal<const char*>{}(begin, v.data()) && std::less<const char*>{}(v.data(), end);
  };
  if (inside(name) || inside(value)) {
    // A view into this map's own text would move with the buffer's growth.
    const std::string name_copy(name), value_copy(value);
    return append(name_copy, value_copy);
  }
  const std::size_t at = text_.size();
  const std::size_t needed = at + name.size() + value.size() + 2;
  if (needed > text_.capacity()) text_.reserve(std::max(needed, 2 * text_.capacity()));
  text_.resize(needed);
  char* out = std::copy(name.begin(), name.end(), text_.data() + at);
  *out++ = '\0';
  out = std::copy(value.begin(), value.end(), out);
  *out = '\0';
  entries_.push_back(Entry{at, name.size(), at + name.size() + 1, value.size()});
}

void HeaderMap::set(std::string_view name, std::string_view value) {
  HeaderMap kept;
  kept.reserve(entries_.size() + 1, text_.size() + name.size() + value.size() + 2);
  for (const auto& [field_name, field_value] : fields()) {
    if (!equals_ignoring_ascii_case(field_name, name)) kept.append(field_name, field_value);
  }
  kept.append(name, value);
  *this = std::move(kept);
}

bool HeaderMap::operator==(const HeaderMap& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (field(i) != other.field(i)) return false;
  }
  return true;
}

const std::uint8_t* ResponseBody::data() const {
  if (const auto* text = std::get_if<std::string>(&storage_))
    return reinterpret_cast<const std::uint8_t*>(text->data());
  return std::get<Bytes>(storage_).data();
}

std::size_t ResponseBody::size() const {
  return std::visit([](const auto& body) { return body.size(); }, storage_);
}

bool ResponseBody::operator==(const ResponseBody& other) const {
  return size() == other.size() && (size() == 0 || std::memcmp(data(), other.data(), size()) == 0);
}

}  // namespace vorlena::engine
