/*
 * Checks which translation is chosen from the four locale variables, given as plain values so the
 * environment of the test run plays no part. The first non-empty one of LC_ALL, LC_MESSAGES and
 * LANG gives the locale, and LANGUAGE, unless that locale is C or POSIX, replaces it with a list
 * of its own. No choice means the English texts.
 */
#include "platform/gtk/language_choice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vorlena::platform::gtk {
namespace {

TEST(LanguageChoice, FollowsTheUserSettingsLikeGettext) {
  // The catalogues of this table: Spanish, and Brazilian Portuguese beside a
  // general Portuguese one.
  const std::set<std::string, std::less<>> catalogues = {"es", "pt", "pt_BR"};
  // The set's std::less<> allows a lookup by string_view without building a std::string.
  const auto has = [&catalogues](std::string_view name) { return catalogues.contains(name); };
  struct Case {
    const char* what;
    LanguageSettings settings;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    const char* catalogue;      // nullptr: the English texts
    const char* setting;
  };
  // A setting that wins but has no catalogue ends the search: LC_ALL=en_US hides a Spanish LANG,
  // and "fr:de" in LANGUAGE does not fall back to it either. C.UTF-8, unlike plain C, leaves
  // LANGUAGE in force.
  const Case cases[] = {
      {"nothing set", {"", "", "", ""}, nullptr, nullptr},
      {"LANG", {"", "", "", "es_ES.UTF-8"}, "es", "es_ES.UTF-8"},
      {"LANG with a modifier", {"", "", "", "es_ES.UTF-8@euro"}, "es", "es_ES.UTF-8@euro"},
      {"a bare language", {"", "", "", "es"}, "es", "es"},
      {"a language without a catalogue", {"", "", "", "fr_FR.UTF-8"}, nullptr, nullptr},
      {"English", {"", "", "", "en_GB.UTF-8"}, nullptr, nullptr},
      {"the territory's own catalogue first", {"", "", "", "pt_BR.UTF-8"}, "pt_BR", "pt_BR.UTF-8"},
      {"else the language's", {"", "", "", "pt_PT.UTF-8"}, "pt", "pt_PT.UTF-8"},
      {"LC_MESSAGES over LANG", {"", "", "es_MX.UTF-8", "en_US.UTF-8"}, "es", "es_MX.UTF-8"},
      {"LC_ALL over LC_MESSAGES", {"", "en_US.UTF-8", "es_ES.UTF-8", "es_ES.UTF-8"}, nullptr, nullptr},
      {"LC_ALL", {"", "es_AR.UTF-8", "", "en_US.UTF-8"}, "es", "es_AR.UTF-8"},
      {"LANGUAGE over the locale", {"es", "", "", "en_US.UTF-8"}, "es", "es"},
      {"LANGUAGE alone", {"es_ES:en", "", "", ""}, "es", "es_ES"},
      {"LANGUAGE on C.UTF-8", {"es", "C.UTF-8", "", ""}, "es", "es"},
      {"the first of LANGUAGE with a catalogue", {"fr:de:pt_BR:es", "", "", "en_US.UTF-8"}, "pt_BR", "pt_BR"},
      {"empty entries of LANGUAGE", {"::es:", "", "", ""}, "es", "es"},
      {"LANGUAGE is the whole list", {"fr:de", "", "", "es_ES.UTF-8"}, nullptr, nullptr},
      {"C in LANGUAGE ends it", {"fr:C:es", "", "", "en_US.UTF-8"}, nullptr, nullptr},
      {"a C locale ignores LANGUAGE", {"es", "C", "", ""}, nullptr, nullptr},
      {"a POSIX locale ignores LANGUAGE", {"es", "", "", "POSIX"}, nullptr, nullptr},
      {"LC_ALL=C over a Spanish LANG", {"", "C", "", "es_ES.UTF-8"}, nullptr, nullptr},
      {"a codeset alone names nothing", {"", "", "", ".UTF-8"}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto choice = choose_language(c.settings, has);
    if (c.catalogue == nullptr) {
      // The message is evaluated only on failure, when there is a choice to read.
      EXPECT_FALSE(choice.has_value()) << c.what << ": chose " << choice->catalogue;
      continue;
    }
    ASSERT_TRUE(choice.has_value()) << c.what;
    EXPECT_EQ(choice->catalogue, c.catalogue) << c.what;
    EXPECT_EQ(choice->setting, c.setting) << c.what;
    // In each case that reaches this line with LANGUAGE set, the choice came from that list, so a
    // non-empty list is the expected answer.
    EXPECT_EQ(choice->from_language_list, !c.settings.language.empty()) << c.what;
  }
}

}  // namespace
}  // namespace vorlena::platform::gtk
