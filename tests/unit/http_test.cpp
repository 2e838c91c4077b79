#include "shell/http.h"

#include <gtest/gtest.h>

namespace vorlena::shell {
namespace {

TEST(HeaderMap, FindIgnoresAsciiCaseAndSetReplacesEveryField) {
  HeaderMap headers{{"Content-Type", "a"}, {"content-type", "b"}, {"Origin", "o"}};
  EXPECT_EQ(headers.find("CONTENT-TYPE"), "a");
  EXPECT_FALSE(headers.find("Content-Typ").has_value());
  headers.set("CONTENT-type", "c");
  EXPECT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.find("content-type"), "c");
}

}  // namespace
}  // namespace vorlena::shell
