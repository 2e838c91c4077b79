#include "web/percent.h"

#include <gtest/gtest.h>

namespace vorlena::web {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

TEST(PercentDecode, DecodesHexPairsAndKeepsEverythingElse) {
  struct Case {
    std::string_view input, bytes;
  } cases[] = {
      {"", ""},
      {"%69ndex.html", "index.html"},
      {"a%2fb%2F", "a/b/"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"100%", "100%"},
      {"%00", std::string_view("\0", 1)},
      {"%E2%82%AC", "\xE2\x82\xAC"},
      {"+", "+"},  // not form decoding
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_bytes(c.input), c.bytes) << c.input;
}

TEST(PercentDecode, Utf8ReplacesInvalidSequencesAfterDecoding) {
  EXPECT_EQ(percent_decode_utf8("caf%C3%A9"), "caf\xC3\xA9");
  EXPECT_EQ(percent_decode_utf8("%FFa"), std::string(kFffd) + "a");
  EXPECT_EQ(percent_decode_utf8("%C3"), kFffd);
  EXPECT_EQ(percent_decode_utf8("%ED%A0%80"), std::string(kFffd) + std::string(kFffd) + std::string(kFffd));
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
}  // namespace vorlena::web
