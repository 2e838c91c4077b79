#include "bridge/callback_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlena::bridge {
namespace {

// An array whose JSON text is exactly `size` bytes: [1,1,...,1] padded with
// a trailing string element.
std::string json_array_of_size(std::size_t size) {
  std::string text = "[\"";
  text.append(size - 4, 'a');
  text += "\"]";
  return text;
}

TEST(CallbackScript, WritesTheIdInDecimalAndSmallJsonBare) {
  EXPECT_EQ(callback_script(4294967295u, R"({"a":1})"),
            R"(window.__DESK_INTERNALS__.runCallback(4294967295, {"a":1}))");
  EXPECT_EQ(callback_script(0, "null"), "window.__DESK_INTERNALS__.runCallback(0, null)");
}

TEST(CallbackScript, LargeObjectsAndArraysAreWrappedInJsonParsePastTenKilobytes) {
  const std::string at_limit = json_array_of_size(10240);
  const std::string past_limit = json_array_of_size(10241);
  ASSERT_EQ(at_limit.size(), 10240u);
  EXPECT_EQ(callback_argument(at_limit), at_limit);
  EXPECT_EQ(callback_argument(past_limit), "JSON.parse('" + past_limit + "')");

  std::string object = "{\"k\":\"" + std::string(10240, 'b') + "\"}";
  EXPECT_EQ(callback_argument(object).rfind("JSON.parse('", 0), 0u);

  // A long string or number is never wrapped: only objects and arrays are.
  const std::string long_string = "\"" + std::string(20000, 'c') + "\"";
  EXPECT_EQ(callback_argument(long_string), long_string);
}

TEST(CallbackScript, WrappedLiteralEscapesBackslashesQuotesAndLineEnds) {
  std::string text = "[\"it's\",\"a\\\\b\",\n\"" + std::string(10240, 'x') + "\"]";
  const std::string wrapped = callback_argument(text);
  const std::string expected_head = "JSON.parse('[\"it\\'s\",\"a\\\\\\\\b\",\\n\"";
  EXPECT_EQ(wrapped.substr(0, expected_head.size()), expected_head);
  EXPECT_EQ(wrapped.find('\n'), std::string::npos);
}

TEST(CallbackScript, WrappedFormLongerThanTheLimitFallsBackToTheBareText) {
  const std::string text = json_array_of_size(10241);
  const std::size_t wrapped_size = json_parse_expression(text).size();
  EXPECT_EQ(callback_argument(text, wrapped_size), json_parse_expression(text));
  EXPECT_EQ(callback_argument(text, wrapped_size - 1), text);
  // Each escaped character counts toward the limit.
  const std::string quoted = "['" + std::string(10240, '\'') + "']";
  EXPECT_EQ(json_parse_expression(quoted).size(), std::string_view("JSON.parse('')").size() + 2 * quoted.size() - 2);
}

// The script is written in one pass into one buffer; it must say exactly what
// the argument and the call written separately say, with escapes at the ends
// of the text and side by side.
TEST(CallbackScript, OnePassScriptMatchesTheArgumentWrittenSeparately) {
  const std::string filler(10240, 'x');
  const std::vector<std::string> texts = {
      "null",
      R"({"a":"it's"})",
      json_array_of_size(10240),
      json_array_of_size(10241),
      "['\\" + filler + "\n']",
      "[\"" + filler + "\\'\r\n\"]",
      "{\"k\":\"" + filler + "''\\\\\"}",
      "\"" + filler + "'\"",
  };
  for (const auto& text : texts) {
    EXPECT_EQ(callback_script(77, text), run_callback_script(77, callback_argument(text))) << text.substr(0, 16);
  }
}

}  // namespace
}  // namespace vorlena::bridge
