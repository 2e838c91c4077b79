/*
 * Checks that header names are matched without regard to ASCII case and that response bodies
 * compare by their bytes, whatever they were built from.
 */
#include "engine/http.h"

#include <gtest/gtest.h>

namespace vorlena::shell {
namespace {

TEST(HeaderMap, FindIgnoresAsciiCaseAndSetReplacesEveryField) {
  HeaderMap headers{{"Content-Type", "a"}, {"content-type", "b"}, {"Origin", "o"}};
  EXPECT_EQ(headers.find("CONTENT-TYPE"), "a");
  EXPECT_FALSE(headers.find("Content-Typ").has_value());
  headers.set("CONTENT-type", "c");
  // Both spellings collapse into one field, which leaves two with Origin.
  EXPECT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.find("content-type"), "c");
}

TEST(ResponseBody, TextAndBytesAreTheSameBodyWhenTheirBytesAre) {
  // A lone E9 byte is not valid UTF-8, so equality here shows that text is kept undecoded.
  const std::string text = "{\"a\":\"\xE9\"}";
  const ResponseBody from_text(text);
  const ResponseBody from_bytes(Bytes(text.begin(), text.end()));
  EXPECT_EQ(from_text, from_bytes);
  EXPECT_EQ(from_text.size(), text.size());
  EXPECT_EQ(std::string(from_text.begin(), from_text.end()), text);
  EXPECT_NE(from_text, ResponseBody(std::string("{}")));
  EXPECT_TRUE(ResponseBody().empty());
  EXPECT_EQ(ResponseBody(), ResponseBody(std::string()));
}

}  // namespace
}  // namespace vorlena::shell
