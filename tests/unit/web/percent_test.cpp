/*
 * Checks percent-decoding to raw bytes, where an incomplete or non-hex escape stays as written,
 * and decoding to UTF-8, which also replaces malformed sequences.
 */
#include "web/percent.h"

#include <gtest/gtest.h>

namespace vorlena::web {
namespace {

// U+FFFD, the replacement character, in UTF-8.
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
  // These bytes would encode the surrogate U+D800, which UTF-8 forbids; each byte is replaced
  // separately, hence three characters.
  EXPECT_EQ(percent_decode_utf8("%ED%A0%80"), std::string(kFffd) + std::string(kFffd) + std::string(kFffd));
}

}  // namespace
}  // namespace vorlena::web
