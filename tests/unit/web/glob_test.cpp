#include "web/glob.h"

#include <gtest/gtest.h>

namespace vorlena::web {
namespace {

struct GlobCase {
  std::string_view pattern, text;
  bool matches;
};

TEST(Glob, MatchesWholeLabelsCaseSensitively) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},  // whole label, not a prefix
      {"main", "xmain", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"**", "x", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"*-2", "main-2", true},
      {"*-2", "main-3", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // no blow-up on backtracking
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"w?n", "win", true},
      {"?", "\xC3\xA9", true},  // one character, two bytes
      {"??", "\xC3\xA9", false},
      {"caf?", "caf\xC3\xA9", true},
      // Ill-formed bytes are characters of their own that match only
      // themselves: an overlong "/" is not "/", and "?" takes one byte of it.
      {"a/b",
       "a\xE0\x80\xAF"
       "b",
       false},
      {"a???b",
       "a\xE0\x80\xAF"
       "b",
       true},
      {"\xED\xA0\x80", "\xED\xA0\x80", true},
      {"?", "\xED\xA0\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(Glob, MatchesCharacterClasses) {
  const GlobCase cases[] = {
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[abc]", "B", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"w[0-9]", "w7", true},
      {"w[0-9]", "w", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},
      {"[!a-c]", "", false},
      {"[]a]", "]", true},  // "]" first is a member
      {"[!]a]", "]", false},
      {"[!]a]", "b", true},
      {"[-a]", "-", true},  // "-" first or last is a member
      {"[a-]", "-", true},
      {"[a-]", "b", false},
      {"[z-a]", "m", false},  // reversed range: empty
      {"[*]", "*", true},     // no escape character; classes quote
      {"[*]", "x", false},
      {"[?]", "?", true},
      {"[[]", "[", true},
      {"[\xC3\xA9]", "\xC3\xA9", true},
      {"[a-\xC3\xBF]", "\xC3\xA9", true},
      {"win[0-9]*", "win12-left", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

// A "[" that never closes is an ordinary character, as in POSIX shells.
TEST(Glob, TakesAnUnclosedBracketLiterally) {
  const GlobCase cases[] = {
      {"[", "[", true},   {"[abc", "[abc", true}, {"[abc", "a", false}, {"a[", "a[", true},
      {"[!", "[!", true}, {"[]", "[]", true},     {"*[", "xx[", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace vorlena::web
