#include "platform/gtk/translate.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <libintl.h>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/gtk/language_choice.h"

namespace vorlena::platform::gtk {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Where the catalogues may be, nearest first: <prefix>/share/locale for every
// folder above the program's, a few levels up. Installed, the program is
// <prefix>/bin/vorlena-desktop (share/locale one level up); in the build
// folder it is a few folders below the build's share/locale.
std::vector<std::filesystem::path> catalogue_folders() {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  std::vector<std::filesystem::path> folders;
  if (failed) return folders;
  std::filesystem::path folder = program.parent_path();
  for (int level = 0; level < 4 && folder.has_relative_path(); ++level) {
    folder = folder.parent_path();
    folders.push_back(folder / "share" / "locale");
  }
  return folders;
}

}  // namespace

std::string format_text(const char* format, ...) {
  va_list values;
  va_start(values, format);
  g_autofree gchar* text = g_strdup_vprintf(format, values);
  va_end(values);
  return text ? text : "";
}

void bind_shell_language() {
  std::setlocale(LC_ALL, "");

  const std::vector<std::filesystem::path> folders = catalogue_folders();
  std::filesystem::path found_in;
  const auto has_catalogue = [&folders, &found_in](std::string_view name) {
    for (const auto& folder : folders) {
      std::error_code failed;
      const auto file = folder / std::string(name) / "LC_MESSAGES" / (std::string(DESK_TEXT_DOMAIN) + ".mo");
      if (std::filesystem::is_regular_file(file, failed)) {
        found_in = folder;
        return true;
      }
    }
    return false;
  };
  const auto choice = choose_language(
      LanguageSettings{environment("LANGUAGE"), environment("LC_ALL"), environment("LC_MESSAGES"), environment("LANG")},
      has_catalogue);
  if (!choice) return;  // the built-in English texts

  bindtextdomain(DESK_TEXT_DOMAIN, found_in.c_str());
  bind_textdomain_codeset(DESK_TEXT_DOMAIN, "UTF-8");
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages && !is_untranslated_locale(messages)) return;  // the user's locale exists: gettext reads it

  // The user's locale is not generated here, so the C library fell back to
  // "C", where gettext translates nothing. C.UTF-8 is always there and lets
  // LANGUAGE choose the catalogue; the choice goes into LANGUAGE as the user
  // wrote it, so what GTK and the engine read from it stays the same.
  if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "vorlena-desktop: no C.UTF-8 locale: the shell's texts stay in English\n");
    return;
  }
  if (!choice->from_language_list) setenv("LANGUAGE", choice->setting.c_str(), 1);
}

}  // namespace vorlena::platform::gtk
