#include "engine/scheme_records.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vorlena::engine {
namespace {

TEST(HeaderMap, FindIgnoresAsciiCaseAndSetReplacesEveryField) {
  HeaderMap headers{{"Content-Type", "a"}, {"content-type", "b"}, {"Origin", "o"}};
  EXPECT_EQ(headers.find("CONTENT-TYPE"), "a");
  EXPECT_FALSE(headers.find("Content-Typ").has_value());
  headers.set("CONTENT-type", "c");
  EXPECT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.find("content-type"), "c");
}

TEST(HeaderNames, CompareFoldingOnlyTheAsciiLetters) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"Desk-Invoke-Key", "Desk-Invoke-Key", true},
      {"desk-invoke-key", "DESK-INVOKE-KEY", true},
      {"Content-Type", "Content-Typo", false},
      {"Content-Type", "Content-Type ", false},
      {"", "", true},
      // One case bit apart but not letters: never the same name.
      {"@", "`", false},
      {"[", "{", false},
      {"-", "\x0d", false},
      // Bytes beyond ASCII are compared as they are.
      {"\xc3\x89", "\xc3\xa9", false},
      {"\xc9", "\xe9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal);
    EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal);
  }
}

TEST(HeaderMap, FieldsComeInOrderAndEachNameAndValueEndsAtANul) {
  HeaderMap headers;
  headers.append("Content-Type", "application/json");
  headers.append("Empty", "");
  headers.append("Desk-Callback", std::string_view("7\0x", 3));
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& [name, value] : headers.fields()) {
    seen.emplace_back(name, value);
    // handed to C APIs as they are
    EXPECT_EQ(name.data()[name.size()], '\0');
    EXPECT_EQ(value.data()[value.size()], '\0');
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", "application/json"}, {"Empty", ""}, {"Desk-Callback", std::string("7\0x", 3)}};
  EXPECT_EQ(seen, expected);
}

TEST(HeaderMap, AppendAndSetTakeViewsOfTheMapsOwnFields) {
  // Each append may move the map's text: a view of its own field must be
  // read before that.
  HeaderMap headers;
  headers.append("Origin", std::string(200, 'o'));
  for (int i = 0; i < 8; ++i) headers.append("Copy", *headers.find("Origin"));
  EXPECT_EQ(headers.size(), 9u);
  headers.set("Copy", *headers.find("Copy"));  // the value of a field the set removes
  headers.set(*headers.find("Origin"), "v");
  const std::string o(200, 'o');
  // Equal maps are equal by their fields, whatever set left behind.
  EXPECT_EQ(headers, (HeaderMap{{"Origin", o}, {"Copy", o}, {o, "v"}}));
  EXPECT_NE(headers, (HeaderMap{{"Origin", std::string(200, 'o')}}));
}

TEST(HeaderMap, CopiesStandAloneAndAMovedFromMapStartsEmpty) {
  HeaderMap original{{"Desk-Invoke-Key", "k"}, {"Origin", "http://a.test"}};
  HeaderMap copy = original;
  copy.append("Extra", std::string(600, 'x'));  // grows the copy's text, not the original's
  EXPECT_EQ(original, (HeaderMap{{"Desk-Invoke-Key", "k"}, {"Origin", "http://a.test"}}));
  EXPECT_EQ(copy.find("Origin"), "http://a.test");
  original = copy;
  EXPECT_EQ(original, copy);

  HeaderMap moved = std::move(copy);
  EXPECT_EQ(moved.find("Extra"), std::string(600, 'x'));
  EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from map is reused
  copy.append("Origin", "o");
  EXPECT_EQ(copy, (HeaderMap{{"Origin", "o"}}));
}

TEST(ResponseBody, TextAndBytesAreTheSameBodyWhenTheirBytesAre) {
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
}  // namespace vorlena::engine
