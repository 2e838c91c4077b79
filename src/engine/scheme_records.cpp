#include "engine/scheme_records.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace vorlena::engine {

namespace {
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names mostly arrive in the case they are looked up in: equal bytes are
  // passed without folding either.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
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

HeaderMap::Text::Text(const Text& other) : size_(other.size_), capacity_(other.size_) {
  if (size_ == 0) return;
  bytes_ = std::make_unique_for_overwrite<char[]>(size_);
  std::copy_n(other.bytes_.get(), size_, bytes_.get());
}

HeaderMap::Text& HeaderMap::Text::operator=(const Text& other) {
  if (this != &other) *this = Text(other);
  return *this;
}

HeaderMap::Text& HeaderMap::Text::operator=(Text&& other) noexcept {
  bytes_ = std::move(other.bytes_);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  return *this;
}

void HeaderMap::Text::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_) std::copy_n(bytes_.get(), size_, bigger.get());
  bytes_ = std::move(bigger);
  capacity_ = capacity;
}

char* HeaderMap::Text::grow(std::size_t count) {
  if (size_ + count > capacity_) reserve(std::max(size_ + count, 2 * capacity_));
  char* at = bytes_.get() + size_;
  size_ += count;
  return at;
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
  char* out = std::copy(name.begin(), name.end(), text_.grow(name.size() + value.size() + 2));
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
