#include "events/event_name.h"

#include <gtest/gtest.h>

namespace vorlena::events {
namespace {

TEST(EventName, LettersAndDigitsOfAnyScriptAndFourMarks) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"desk://close-requested", true},
      {"a_b-c/d:e", true},
      {"Ereignis_\xC3\xBC\xC3\x9F", true},                         // üß
      {"\xE4\xBA\x8B\xE4\xBB\xB6", true},                          // 事件
      {"\xE0\xA4\x95\xE0\xA5\x80\xE0\xA4\xAE\xE0\xA4\xA4", true},  // कीमत: a vowel sign is alphabetic
      {"\xE0\xA4\xB8\xE0\xA5\x8D", false},                         // स्: a virama is not
      {"\xD9\xA3\xC2\xBD", true},                                  // Arabic-Indic three, one half (numeric)
      {"__proto__", true},
      {"", false},
      {"a b", false},
      {"a.b", false},
      {"it's", false},
      {"a\\b", false},
      {"\xF0\x9F\x98\x80", false},  // an emoji is no letter
      {"\xE2\x80\xA8", false},      // line separator
      {"caf\xE9", false},           // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
  }
  EXPECT_EQ(invalid_event_name_text("a b"), "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
}

}  // namespace
}  // namespace vorlena::events
