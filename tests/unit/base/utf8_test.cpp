#include "base/utf8.h"

#include <gtest/gtest.h>

namespace vorlena::base {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";
constexpr char32_t R = kReplacementCharacter;

// Every decoding of a text, per policy: the code points with U+FFFD for each
// maximal ill-formed subpart, failure, and the repaired bytes.
TEST(Utf8, DecodesEachSequenceOrItsMaximalIllFormedSubpart) {
  struct Case {
    std::string_view bytes;
    std::u32string code_points;  // with BadUtf8::Replace
  } cases[] = {
      {"", U""},
      {"A~", U"A~"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
      // The first and last code point of each length, and around the surrogates.
      {"\xC2\x80\xDF\xBF", U"\u0080\u07FF"},
      {"\xE0\xA0\x80\xEF\xBF\xBF", U"\u0800\uFFFF"},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\U00010000\U0010FFFF"},
      {"\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000"},
      // Overlong forms: each byte that cannot continue is a subpart of its own.
      {"\xC0\xAF", {R, R}},
      {"\xC1\xBF", {R, R}},
      {"\xE0\x80\xAF", {R, R, R}},
      {"\xF0\x8F\xBF\xBF", {R, R, R, R}},
      // Surrogates and code points above U+10FFFF.
      {"\xED\xA0\x80", {R, R, R}},
      {"\xED\xBF\xBF", {R, R, R}},
      {"\xF4\x90\x80\x80", {R, R, R, R}},
      {"\xF5\x80\x80\x80", {R, R, R, R}},
      {"\xFE\xFF", {R, R}},
      // Truncated: the bytes so far are one subpart; the next byte starts anew.
      {"\xC3", {R}},
      {"\xE2\x82", {R}},
      {"\xF0\x9F\x98", {R}},
      {"\xE2\x82"
       "A",
       {R, U'A'}},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", {R, U'\U0001F600'}},
      // Stray continuation bytes.
      {"\x80", {R}},
      {"a\xBF\x80"
       "b",
       {U'a', R, R, U'b'}},
  };
  for (const auto& c : cases) {
    const auto shown = testing::PrintToString(std::string(c.bytes));
    const bool valid = c.code_points.find(R) == std::u32string::npos;
    EXPECT_EQ(decode_utf8(c.bytes), c.code_points) << shown;
    std::u32string strict;
    EXPECT_EQ(decode_utf8(c.bytes, strict, BadUtf8::Fail), valid) << shown;
    if (valid) {
      EXPECT_EQ(strict, c.code_points) << shown;
    }
    EXPECT_EQ(is_valid_utf8(c.bytes), valid) << shown;
    // Repair replaces exactly what decoding replaces, and writing the code
    // points back gives the repaired bytes.
    EXPECT_EQ(repair_utf8(c.bytes), encode_utf8(c.code_points)) << shown;
    if (valid) {
      EXPECT_EQ(encode_utf8(c.code_points), c.bytes) << shown;
    }
  }
}

// Regular expressions built from script source may hold lone surrogates; the
// encoder keeps them in their three-byte form instead of dropping them.
TEST(Utf8, EncodesSurrogatesInTheirThreeByteForm) {
  EXPECT_EQ(encode_utf8(U"a\xD800"), "a\xED\xA0\x80");
  EXPECT_FALSE(is_valid_utf8(encode_utf8(U"\xDFFF")));
}

// One U+FFFD per maximal ill-formed subpart, as the UTF-8 decoder of the
// Encoding standard does (the same count as browsers show).
TEST(Utf8, RepairReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view bytes;
    int replacements;  // -1: the input is valid and comes back unchanged
  } cases[] = {
      {"plain ascii", -1},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", -1},
      {"\xEF\xBB\xBFhi", -1},  // a byte-order mark is valid and kept
      {"\x80", 1},
      {"\xC0\xAF", 2},          // overlong: C0 is never valid
      {"\xE0\x80\xAF", 3},      // overlong three-byte form
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xF4\x90\x80\x80", 4},  // above U+10FFFF
      {"\xF5\x80", 2},
      {"\xE2\x82", 1},  // truncated: one maximal subpart
      {"\xF0\x9F\x98", 1},
      {"\xE2\x82"
       "A",
       1},  // truncated, then a valid byte
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", 1},
  };
  for (const auto& c : cases) {
    const std::string repaired = repair_utf8(c.bytes);
    EXPECT_TRUE(is_valid_utf8(repaired));
    if (c.replacements < 0) {
      EXPECT_TRUE(is_valid_utf8(c.bytes));
      EXPECT_EQ(repaired, c.bytes);
      continue;
    }
    EXPECT_FALSE(is_valid_utf8(c.bytes)) << testing::PrintToString(std::string(c.bytes));
    int count = 0;
    for (std::size_t at = repaired.find(kFffd); at != std::string::npos; at = repaired.find(kFffd, at + 1)) ++count;
    EXPECT_EQ(count, c.replacements) << testing::PrintToString(std::string(c.bytes));
  }
  EXPECT_EQ(repair_utf8("\xE2\x82"
                        "A"),
            std::string(kFffd) + "A");
}

}  // namespace
}  // namespace vorlena::base
