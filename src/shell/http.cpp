#include "shell/http.h"

#include <algorithm>

namespace vorlena::shell {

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

}  // namespace vorlena::shell
