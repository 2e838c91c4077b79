/*
 * Turns the user's language settings into the name of one catalogue, or nothing when the
 * untranslated texts apply. choose_language settles the locale in force, then walks LANGUAGE or
 * falls to that single locale. Each entry goes through find_in, which asks the caller's
 * has_catalogue about the names catalogue_names derives from it, and the first hit wins.
 */
#include "platform/gtk/language_choice.h"

#include <vector>

namespace vorlena::platform::gtk {
namespace {

// "es_ES.UTF-8@euro" -> es_ES@euro, es_ES, es@euro, es. The codeset never
// names a catalogue: every catalogue is read as UTF-8.
std::vector<std::string> catalogue_names(std::string_view entry) {
  std::string_view modifier;
  if (const auto at = entry.find('@'); at != std::string_view::npos) {
    // The modifier keeps its "@", as the territory below keeps its "_", so names are rebuilt by
    // plain joining. It comes off before the codeset because it stands last: cutting
    // "es_ES.UTF-8@euro" at the dot first would lose "@euro".
    modifier = entry.substr(at);
    entry = entry.substr(0, at);
  }
  if (const auto dot = entry.find('.'); dot != std::string_view::npos) entry = entry.substr(0, dot);
  std::string_view language = entry;
  std::string_view territory;
  if (const auto underscore = entry.find('_'); underscore != std::string_view::npos) {
    language = entry.substr(0, underscore);
    territory = entry.substr(underscore);
  }
  std::vector<std::string> names;
  // An entry such as "_ES" or ".UTF-8" names no language, so it gives no candidates and the search
  // goes on to the next entry.
  if (language.empty()) return names;
  auto add = [&names](std::string name) {
    for (const auto& known : names) {
      if (known == name) return;
    }
    names.push_back(std::move(name));
  };
  if (!modifier.empty() && !territory.empty()) add(std::string(language) + std::string(territory) + std::string(modifier));
  if (!territory.empty()) add(std::string(language) + std::string(territory));
  if (!modifier.empty()) add(std::string(language) + std::string(modifier));
  add(std::string(language));
  return names;
}

std::optional<LanguageChoice> find_in(std::string_view entry, bool from_language_list,
                                      const std::function<bool(std::string_view)>& has_catalogue) {
  for (const auto& name : catalogue_names(entry)) {
    if (has_catalogue(name)) return LanguageChoice{name, std::string(entry), from_language_list};
  }
  return std::nullopt;
}

}  // namespace

bool is_untranslated_locale(std::string_view name) { return name == "C" || name == "POSIX"; }

std::optional<LanguageChoice> choose_language(const LanguageSettings& settings,
                                              const std::function<bool(std::string_view)>& has_catalogue) {
  std::string_view locale = settings.lc_all;
  if (locale.empty()) locale = settings.lc_messages;
  if (locale.empty()) locale = settings.lang;
  // This stands before LANGUAGE is read, so LC_ALL=C wins over LANGUAGE=es. An empty locale
  // passes, and LANGUAGE still counts.
  if (is_untranslated_locale(locale)) return std::nullopt;

  if (!settings.language.empty()) {
    std::string_view rest = settings.language;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      // Without a further colon the rest becomes empty and ends the loop; "es::fr" gives an empty
      // entry in the middle, which is skipped.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (entry.empty()) continue;
      if (is_untranslated_locale(entry)) return std::nullopt;
      if (auto found = find_in(entry, true, has_catalogue)) return found;
    }
    // A list that was set but matched nothing doesn't fall back to the locale.
    return std::nullopt;
  }
  if (locale.empty()) return std::nullopt;
  return find_in(locale, false, has_catalogue);
}

}  // namespace vorlena::platform::gtk
