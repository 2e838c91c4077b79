#include "shell/idna.h"

namespace vorlena::shell {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view domain, bool /*be_strict*/) {
  std::string out;
  out.reserve(domain.size());
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    out.push_back(ascii_lower(c));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::u32string> punycode_decode(std::string_view) { return std::nullopt; }
std::optional<std::string> punycode_encode(std::u32string_view) { return std::nullopt; }

}  // namespace vorlena::shell
