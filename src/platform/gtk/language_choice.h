// Which of the shell's catalogues speaks the user's language, read from the
// same settings gettext reads: LANGUAGE (a colon-separated list of preferences)
// and the locale in force (LC_ALL, else LC_MESSAGES, else LANG). Plain C++, so
// it is tested without a display or any generated locale.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlena::platform::gtk {

struct LanguageSettings {
  std::string language;     // LANGUAGE
  std::string lc_all;       // LC_ALL
  std::string lc_messages;  // LC_MESSAGES
  std::string lang;         // LANG
};

struct LanguageChoice {
  std::string catalogue;         // the catalogue's name: "es", "pt_BR"
  std::string setting;           // the entry it was found from, as written: "es_ES.UTF-8"
  bool from_language_list = false;  // found in LANGUAGE rather than in the locale
};

// "C" and "POSIX": the locales whose texts are the untranslated ones.
bool is_untranslated_locale(std::string_view name);

// The first catalogue that has_catalogue knows for the user's settings, or
// nothing for the built-in English texts. As in gettext: LANGUAGE, when set,
// is the whole list of preferences (an entry "C" ends it); without it the
// locale in force is the one preference; a locale of "C" or "POSIX" set
// explicitly means the untranslated texts and LANGUAGE is not read. Each
// entry language[_territory][.codeset][@modifier] is tried from its most
// specific form to its bare language ("es_ES.UTF-8" finds "es_ES", then "es").
std::optional<LanguageChoice> choose_language(const LanguageSettings& settings,
                                              const std::function<bool(std::string_view)>& has_catalogue);

}  // namespace vorlena::platform::gtk
