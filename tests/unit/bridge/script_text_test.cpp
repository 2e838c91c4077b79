#include "bridge/script_text.h"

#include <gtest/gtest.h>

namespace vorlena::bridge {
namespace {

// What a literal may hold as it is and what it escapes; the size written
// ahead of time always matches the literal.
TEST(ScriptText, StringLiteralEscapesWhatWouldEndOrBreakIt) {
  struct Case {
    std::string_view text, literal;
  } cases[] = {
      {"", "''"},
      {"main", "'main'"},
      {"desk://drag-drop", "'desk://drag-drop'"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "'caf\xC3\xA9 \xF0\x9F\x98\x80'"},  // UTF-8 kept
      {"it's \"q\"", R"('it\'s "q"')"},
      {"a\\b\\", R"('a\\b\\')"},
      {"\\'", R"('\\\'')"},  // an escaped quote cannot close the literal
      {"l1\nl2\r\n", R"('l1\nl2\r\n')"},
      {std::string_view("\t\x01\x1F\0", 4), R"('\x09\x01\x1F\x00')"},
      {"\x7F", "'\x7F'"},
      // Line and paragraph separators end a line in older engines.
      {"a\xE2\x80\xA8z\xE2\x80\xA9", R"('a\u2028z\u2029')"},
      {"\xE2\x80\xAA\xE2\x80", "'\xE2\x80\xAA\xE2\x80'"},  // neighbours and a cut-off sequence stay bytes
      {"</script>", "'</script>'"},
  };
  for (const auto& c : cases) {
    const std::string shown = testing::PrintToString(std::string(c.text));
    EXPECT_EQ(script_string_literal(c.text), c.literal) << shown;
    EXPECT_EQ(script_string_literal_size(c.text), c.literal.size()) << shown;
    EXPECT_EQ(json_parse_expression(c.text), "JSON.parse(" + std::string(c.literal) + ")") << shown;
    EXPECT_EQ(json_parse_expression_size(c.text), c.literal.size() + 12) << shown;
  }
}

}  // namespace
}  // namespace vorlena::bridge
