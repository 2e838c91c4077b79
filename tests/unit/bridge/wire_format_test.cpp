#include "bridge/transport/wire_format.h"

#include <gtest/gtest.h>

namespace vorlena::bridge {
namespace {

TEST(ByteArrayJson, WritesEveryByteInDecimalAtEachDigitCount) {
  const struct {
    engine::Bytes bytes;
    std::string text;
  } cases[] = {
      {{}, "[]"},
      {{0}, "[0]"},
      {{9, 10, 99, 100, 109, 110, 199, 200, 255}, "[9,10,99,100,109,110,199,200,255]"},
  };
  for (const auto& c : cases) EXPECT_EQ(byte_array_json(c.bytes), c.text);

  engine::Bytes every(256);
  std::string expected = "[";
  for (int i = 0; i < 256; ++i) {
    every[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    expected += (i ? "," : "") + std::to_string(i);
  }
  EXPECT_EQ(byte_array_json(every), expected + "]");
}

// Short texts skip the writer's escaping: each must still come out exactly as
// the JSON writer writes it, and a text the writer refuses must still fail.
TEST(JsonText, WritesEveryStringAsTheJsonWriterDoes) {
  const std::string texts[] = {"",
                               "Command plugin:bench|ping not allowed by ACL",
                               "a \"quoted\" word",
                               "back\\slash",
                               "line\nend\ttab\x01\x1f",
                               std::string("nul\0byte", 8),
                               "del \x7f",
                               "\xc3\xb1" "and\xe2\x80\xa8"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto written = to_json_text(nlohmann::json(text));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, nlohmann::json(text).dump());
  }
  EXPECT_FALSE(to_json_text(nlohmann::json(std::string("bad \xff byte"))));
  EXPECT_EQ(to_json_text(nlohmann::json::array({"a", 1})).value(), R"(["a",1])");
}

// The plain form is read without the full parser and must give exactly the
// full parser's value; every other text is left to the full parser, valid or
// not.
TEST(PlainJson, ReadsThePlainFormAsTheFullParserAndLeavesTheRest) {
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {R"({"value":1})", true},
      {R"({})", true},
      {R"([])", true},
      {R"([1,"a,b}",{"c":"]x"},null,true,false,[[]]])", true},
      {R"({"b":1,"a":{"z":[0,10,999999999999999999]}})", true},
      {R"({"a":1,"a":2})", true},
      {R"({"a":{"x":1},"a":[2]})", true},
      {R"("text")", true},
      {R"(0)", true},
      {std::string(32, '[') + std::string(32, ']'), true},
      // Valid, but not plain: the full parser reads these.
      {std::string(33, '[') + std::string(33, ']'), false},
      {R"({ "value":1})", false},
      {R"([1, 2])", false},
      {R"(-1)", false},
      {R"(-0)", false},
      {R"(1.5)", false},
      {R"(1e3)", false},
      {R"(1000000000000000000)", false},
      {R"("a \"quoted\" word")", false},
      {"\"caf\xc3\xa9\"", false},
      {"\"tab\there\"", false},
      // Not JSON at all.
      {R"(01)", false},
      {R"([1,])", false},
      {R"({"a":1,})", false},
      {R"({"a"})", false},
      {R"({a:1})", false},
      {R"("unterminated)", false},
      {R"(tru)", false},
      {R"(nulls)", false},
      {R"(1 )", false},
      {R"([1]])", false},
      {R"({"a":1}{})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_plain_json(c.text);
    ASSERT_EQ(read.has_value(), c.plain);
    if (!read) continue;
    const auto full = nlohmann::json::parse(c.text);
    EXPECT_EQ(*read, full);
    EXPECT_EQ(read->dump(), full.dump());
    EXPECT_EQ(read->type(), full.type());
  }
}

}  // namespace
}  // namespace vorlena::bridge
