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

}  // namespace
}  // namespace vorlena::bridge
