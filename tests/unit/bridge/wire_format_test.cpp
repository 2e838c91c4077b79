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

}  // namespace
}  // namespace vorlena::bridge
