/*
 * Feeds text to MediaType::parse and compares the serialised form, or the parts read back through
 * accessors, with literal expectations. Accepted input is normalised: type, subtype and parameter
 * names are lower-cased while parameter values keep their case. A malformed parameter is dropped
 * without failing the parse, whereas a malformed type or subtype rejects the whole input.
 */
#include "web/media_type.h"

#include <gtest/gtest.h>

namespace vorlena::web {
namespace {

TEST(MediaType, ParsesAndSerialisesCanonically) {
  // Quotes are written back only where the value needs them: "utf-8" loses its quotes, while "a b"
  // gains them and an empty quoted value keeps them.
  struct Case {
    std::string_view input, serialized;
  } cases[] = {
      {"text/html", "text/html"},
      {" \tText/HTML \r\n", "text/html"},
      {"application/json;charset=utf-8", "application/json;charset=utf-8"},
      {"text/plain ; Charset=UTF-8", "text/plain;charset=UTF-8"},
      {"text/plain;charset=\"utf-8\"", "text/plain;charset=utf-8"},
      {"text/plain;x=\"a\\\"b\\\\c\"", "text/plain;x=\"a\\\"b\\\\c\""},
      {"text/plain;x=\"unterminated", "text/plain;x=unterminated"},
      {"text/plain;x=\"trailing\\", "text/plain;x=\"trailing\\\\\""},
      {"text/plain;x=\"\"", "text/plain;x=\"\""},
      {"text/plain;x=\"a\" junk;y=b", "text/plain;x=a;y=b"},
      {"text/plain;charset=a;charset=b", "text/plain;charset=a"},  // first wins
      {"text/plain;CHARSET=a;charset=b", "text/plain;charset=a"},
      {"text/plain;x", "text/plain"},   // no "=": skipped
      {"text/plain;x=", "text/plain"},  // empty unquoted value: skipped
      {"text/plain;x=   ;y=1", "text/plain;y=1"},
      {"text/plain;=v;y=1", "text/plain;y=1"},  // empty name
      {"text/plain;a b=1;y=2", "text/plain;y=2"},
      {"text/plain;x=a b", "text/plain;x=\"a b\""},
      {"text/plain;;;y=1", "text/plain;y=1"},
      {"text/plain;x=\xE9", "text/plain;x=\"\xE9\""},  // U+00E9 as one byte
      {"text/plain;x=\x01", "text/plain"},             // control byte in value
      {"*/*", "*/*"},
  };
  for (const auto& c : cases) {
    const auto parsed = MediaType::parse(c.input);
    ASSERT_TRUE(parsed.has_value()) << c.input;
    EXPECT_EQ(parsed->serialize(), c.serialized) << c.input;
  }
}

TEST(MediaType, RejectsWhatIsNotAMediaType) {
  // A vertical tab (\v, \x0B) is not HTTP whitespace, so it is not trimmed as space, tab, CR and
  // LF are, and it makes the type or subtype invalid.
  for (std::string_view input : {"", "   ", "text", "text/", "/html", "te xt/html", "text/ht ml", "text/html/x", "(/x",
                                 "text/\"html\"", "text;x=1/html", "\v text/html", "text/html\x0B"}) {
    EXPECT_FALSE(MediaType::parse(input).has_value()) << testing::PrintToString(std::string(input));
  }
}

TEST(MediaType, GivesEssenceAndParameters) {
  const auto plain = MediaType::parse("application/octet-stream");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->essence(), "application/octet-stream");
  EXPECT_FALSE(plain->has_parameters());

  const auto with = MediaType::parse("Application/JSON; Charset=\"UTF-8\"; q=1");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->type(), "application");
  EXPECT_EQ(with->subtype(), "json");
  EXPECT_EQ(with->essence(), "application/json");
  EXPECT_TRUE(with->has_parameters());
  EXPECT_EQ(with->parameter("charset"), "UTF-8");
  EXPECT_EQ(with->parameter("q"), "1");
  // Lookup compares names exactly against the lower-cased stored form, so the spelling used in the
  // input finds nothing.
  EXPECT_FALSE(with->parameter("Charset").has_value());
  // Stops here on a wrong count, because indexing an empty list below would be undefined.
  ASSERT_EQ(with->parameters().size(), 2u);
  EXPECT_EQ(with->parameters()[0].first, "charset");
}

}  // namespace
}  // namespace vorlena::web
