#include "web/ecma_regex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace vorlena::web {
namespace {

using Groups = std::vector<std::optional<std::string>>;

// Runs `pattern` over `subject`; nothing when it does not match, otherwise
// every capture (index 0 the whole match).
std::optional<Groups> run(std::string_view pattern, std::string_view subject, bool ignore_case = false) {
  auto regex = EcmaRegex::compile(base::decode_utf8(pattern), ignore_case);
  EXPECT_TRUE(regex.ok()) << pattern << ": " << (regex.ok() ? "" : regex.error().message);
  if (!regex.ok()) return std::nullopt;
  const std::u32string in = base::decode_utf8(subject);
  std::vector<EcmaRegex::Capture> caps;
  if (!regex->exec(in, &caps)) return std::nullopt;
  Groups out;
  for (const auto& c : caps) {
    if (c.matched()) {
      out.push_back(base::encode_utf8(std::u32string_view(in).substr(static_cast<std::size_t>(c.begin),
                                                                     static_cast<std::size_t>(c.end - c.begin))));
    } else {
      out.push_back(std::nullopt);
    }
  }
  return out;
}

struct MatchCase {
  const char* what;
  const char* pattern;
  bool ignore_case;
  const char* subject;
  std::optional<Groups> expected;
};

// Behaviour a user's regular-expression group may rely on beyond what the
// generated patterns use, with results as a JavaScript engine gives them.
TEST(EcmaRegex, MatchesLikeJavaScript) {
  const std::vector<MatchCase> cases = {
      {"lookahead", "^(?=.*\\d)[a-z\\d]+$", false, "abc1", Groups{"abc1"}},
      {"lookahead fails", "^(?=.*\\d)[a-z\\d]+$", false, "abc", std::nullopt},
      {"negative lookahead", "^(?!admin$)[a-z]+$", false, "admin", std::nullopt},
      {"negative lookahead passes", "^(?!admin$)[a-z]+$", false, "admins", Groups{"admins"}},
      {"lookbehind", "(?<=\\$)\\d+", false, "cost $42", Groups{"42"}},
      {"negative lookbehind", "(?<!\\$)\\b\\d+", false, "$4 5", Groups{"5"}},
      {"backreference", "^(\\w)\\w*\\1$", false, "abca", Groups{"abca", "a"}},
      {"backreference fails", "^(\\w)\\w*\\1$", false, "abcd", std::nullopt},
      {"named backreference", "^(?<q>['\"]).*\\k<q>$", false, "'x'", Groups{"'x'", "'"}},
      {"lazy then greedy", "^(a+?)(a*)$", false, "aaa", Groups{"aaa", "a", "aa"}},
      {"captures reset each iteration", "^(?:(a)|b)+$", false, "ab", Groups{"ab", std::nullopt}},
      {"empty iteration ends the loop", "^(a|)*$", false, "aa", Groups{"aa", "a"}},
      {"nested empty loops terminate", "^(?:a*)*b$", false, "b", Groups{"b"}},
      {"bounded repeat too long", "^a{2,3}$", false, "aaaa", std::nullopt},
      {"bounded repeat", "^(?:ab){2,3}$", false, "ababab", Groups{"ababab"}},
      {"alternation order", "^(a|ab)(c|bcd)$", false, "abcd", Groups{"abcd", "a", "bcd"}},
      {"unanchored search", "b+", false, "abbbc", Groups{"bbb"}},
      {"dot stops at line breaks", "^.$", false, "\n", std::nullopt},
      {"dot takes a whole code point", "^.$", false, "\xF0\x9F\x98\x80", Groups{"\xF0\x9F\x98\x80"}},
      {"braced unicode escape", "^\\u{1F600}$", false, "\xF0\x9F\x98\x80", Groups{"\xF0\x9F\x98\x80"}},
      {"surrogate pair escape", "^\\uD83D\\uDE00$", false, "\xF0\x9F\x98\x80", Groups{"\xF0\x9F\x98\x80"}},
      {"ignore case ASCII", "^abc$", true, "AbC", Groups{"AbC"}},
      {"ignore case Latin-1", "^\xC3\xA9t\xC3\xA9$", true, "\xC3\x89T\xC3\x89", Groups{"\xC3\x89T\xC3\x89"}},
      {"ignore case in a negated class", "^[^a]$", true, "A", std::nullopt},
      {"ignore case in a range", "^[a-c]+$", true, "CAB", Groups{"CAB"}},
      {"ignore case backreference", "^(a)\\1$", true, "aA", Groups{"aA", "a"}},
      {"class subtraction", "^[\\w--\\d]+$", false, "a1", std::nullopt},
      {"class intersection", "^[[a-z]&&[^aeiou]]+$", false, "xyz", Groups{"xyz"}},
      {"class intersection excludes", "^[[a-z]&&[^aeiou]]+$", false, "xa", std::nullopt},
      {"escaped class punctuation", "^[\\-\\&]+$", false, "-&", Groups{"-&"}},
      {"word boundary", "\\bcat\\b", false, "a cat!", Groups{"cat"}},
      {"not word boundary", "\\Bcat", false, "cat concat", Groups{"cat"}},
      {"whitespace class", "^\\s+$", false, "\t \xC2\xA0", Groups{"\t \xC2\xA0"}},
      {"hex and control escapes", "^\\x41\\cJ$", false, "A\n", Groups{"A\n"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.pattern, c.subject, c.ignore_case), c.expected) << c.what << ": /" << c.pattern << "/";
  }
}

TEST(EcmaRegex, RejectsWhatUnicodeSetsModeRejects) {
  const std::vector<const char*> invalid = {
      "\\m",             // identity escape of a letter
      "(",               // unterminated group
      "a)",              // unmatched parenthesis
      "a{2,1}",          // bounds out of order
      "{",               // lone brace
      "]",               // lone bracket
      "a**",             // nothing to repeat
      "(?=a)*",          // quantified lookahead
      "\\1",             // backreference to no group
      "(?<a>x)(?<a>y)",  // duplicate name
      "\\k<nope>",       // unknown name
      "[a&&&b]",         // reserved operator
      "[a-z&&b--c]",     // mixed set operators
      "[(]",             // syntax character in a class
      "[z-a]",           // range out of order
      "(?R)",            // not a group form
  };
  for (const char* pattern : invalid) {
    auto regex = EcmaRegex::compile(base::decode_utf8(pattern), false);
    EXPECT_FALSE(regex.ok()) << pattern;
  }
}

TEST(EcmaRegex, ReportsUnsupportedSyntaxAsAnErrorNotAWrongMatch) {
  for (const char* pattern : {"\\p{L}", "\\P{Lu}", "[\\q{abc}]", "(?i:a)"}) {
    auto regex = EcmaRegex::compile(base::decode_utf8(pattern), false);
    EXPECT_FALSE(regex.ok()) << pattern;
  }
}

// Catastrophic backtracking is cut off by the step limit: the call returns
// (no match) instead of hanging the thread that checks a page's call.
TEST(EcmaRegex, GivesUpOnCatastrophicBacktracking) {
  auto regex = EcmaRegex::compile(U"^(a+)+$", false);
  ASSERT_TRUE(regex.ok());
  EXPECT_FALSE(regex->exec(std::u32string(40, U'a') + U"b"));
  EXPECT_TRUE(regex->exec(std::u32string(40, U'a')));
}

// Nesting is bounded when the pattern is read: 256 levels compile and match,
// a few thousand are refused with an error instead of overflowing the stack
// (found by the URL pattern fuzz target: 1,300 "(" in a row).
TEST(EcmaRegex, DeepNestingIsRefusedNotAStackOverflow) {
  const auto nested = [](std::u32string_view open, std::u32string_view close, int depth) {
    std::u32string pattern;
    for (int i = 0; i < depth; ++i) pattern += open;
    pattern += U"a";
    for (int i = 0; i < depth; ++i) pattern += close;
    return pattern;
  };
  struct Case {
    const char* what;
    std::u32string_view open, close;
  };
  for (const Case& c : {Case{"groups", U"(", U")"}, Case{"non-capturing groups", U"(?:", U")"},
                        Case{"lookaheads", U"(?=", U")"}, Case{"classes", U"[", U"]"}}) {
    auto shallow = EcmaRegex::compile(nested(c.open, c.close, 255), false);
    ASSERT_TRUE(shallow.ok()) << c.what << ": " << shallow.error().message;
    EXPECT_TRUE(shallow->exec(U"a")) << c.what;
    for (int depth : {257, 5000}) {
      auto deep = EcmaRegex::compile(nested(c.open, c.close, depth), false);
      ASSERT_FALSE(deep.ok()) << c.what << " at depth " << depth;
      EXPECT_NE(deep.error().message.find("nested too deeply"), std::string::npos) << deep.error().message;
    }
  }
  // Unterminated nesting is refused the same way.
  EXPECT_FALSE(EcmaRegex::compile(std::u32string(5000, U'('), false).ok());
}

TEST(EcmaRegex, DeepRepetitionOfAGroupFailsClosed) {
  auto regex = EcmaRegex::compile(U"^(?:ab)*$", false);
  ASSERT_TRUE(regex.ok());
  std::u32string long_input;
  for (int i = 0; i < 100; ++i) long_input += U"ab";
  EXPECT_TRUE(regex->exec(long_input));
  for (int i = 0; i < 20000; ++i) long_input += U"ab";
  EXPECT_FALSE(regex->exec(long_input));  // past the depth limit: no match, no stack overflow
}

}  // namespace
}  // namespace vorlena::web
