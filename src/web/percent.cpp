#include "web/percent.h"

#include <algorithm>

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
  // Written through a pointer into a buffer of the input's size: a decoded
  // text is never longer than its input.
  std::string out(input.size(), '\0');
  char* next = out.data();
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hex_value(input[i + 1]), lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        *next++ = static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    *next++ = input[i];
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

std::string percent_decode_utf8(std::string_view input) {
  std::string bytes = percent_decode_bytes(input);
  // Well-formed text (a command's name always is) is its own repair.
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || base::is_valid_utf8(bytes)) return bytes;
  return base::repair_utf8(bytes);
}

}  // namespace vorlena::web
