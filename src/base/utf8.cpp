/*
 * Converts between UTF-8 bytes and code points. Validating, decoding and repairing walk a text the
 * same way: read_utf8 judges the sequence at the current offset, and the loop moves on by its
 * length, which is at least 1, so the walk ends. In the other direction append_utf8 encodes one
 * code point, both for encode_utf8 and for the replacement character in repair_utf8.
 */
#include "base/utf8.h"

#include <cstdint>

namespace vorlena::base {

Utf8Sequence read_utf8(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  const Utf8Sequence bad{kReplacementCharacter, 1, false};
  std::size_t need;
  char32_t c;
  // The second byte's range excludes overlong forms (E0, F0), surrogates (ED)
  // and code points above U+10FFFF (F4); C0, C1 and F5..FF never lead.
  std::uint8_t lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, c = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, c = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return bad;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // Here k equals the bytes accepted so far, lead included, and so becomes the length of the
    // ill-formed part. E2 82 41 fails at k = 2, leaving 41 to be read by itself; ED A0 80 fails at
    // k = 1.
    if (at + k >= bytes.size() || byte(at + k) < lower || byte(at + k) > upper)
      return {kReplacementCharacter, k, false};
    // Each continuation byte adds six bits: for E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (byte(at + k) & 0x3F);
    // Only the second byte can have a narrowed range; later ones take all of 80..BF.
    lower = 0x80, upper = 0xBF;
  }
  return {c, need + 1, true};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence s = read_utf8(bytes, i);
    if (!s.well_formed) return false;
    i += s.length;
  }
  return true;
}

bool decode_utf8(std::string_view bytes, std::u32string& out, BadUtf8 policy) {
  out.clear();
  // Each code point uses up at least one byte, so this is enough room.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence s = read_utf8(bytes, i);
    if (!s.well_formed && policy == BadUtf8::Fail) return false;
    out.push_back(s.code_point);
    i += s.length;
  }
  return true;
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  decode_utf8(bytes, out, BadUtf8::Replace);
  return out;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence s = read_utf8(bytes, i);
    if (s.well_formed) {
      out.append(bytes.substr(i, s.length));
    } else {
      // One bad byte can become three (EF BF BD), so the result may outgrow the reserve.
      append_utf8(out, kReplacementCharacter);
    }
    i += s.length;
  }
  return out;
}

// The lead byte carries the length mark and the top bits, each later byte six more bits: U+20AC is
// written as E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) append_utf8(out, cp);
  return out;
}

}  // namespace vorlena::base
