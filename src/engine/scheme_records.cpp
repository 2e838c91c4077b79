#include "engine/scheme_records.h"

#include <algorithm>
#include <cstring>

namespace vorlena::engine {

namespace {
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::optional<std::string_view> HeaderMap::find(std::string_view name) const {
  for (const auto& [field_name, value] : fields_) {
    if (equals_ignoring_ascii_case(field_name, name)) return std::string_view(value);
  }
  return std::nullopt;
}

void HeaderMap::set(std::string name, std::string value) {
  std::erase_if(fields_, [&](const Field& f) { return equals_ignoring_ascii_case(f.first, name); });
  fields_.emplace_back(std::move(name), std::move(value));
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
