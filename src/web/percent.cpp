/*
 * Turns percent escapes into bytes in one pass and, for callers that need text, repairs the result
 * into valid UTF-8.
 */
#include "web/percent.h"

#include "base/utf8.h"

namespace vorlena::web {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode_bytes(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // The bound makes both digits readable: in "%41" i + 2 is 2 and the size 3, while a cut-off
    // "%4" stays literal.
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hex_value(input[i + 1]), lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

std::string percent_decode_utf8(std::string_view input) { return base::repair_utf8(percent_decode_bytes(input)); }

}  // namespace vorlena::web
