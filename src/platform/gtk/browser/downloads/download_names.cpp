#include "platform/gtk/browser/downloads/download_names.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "base/utf8.h"

namespace vorlena::platform::gtk {
namespace {

constexpr std::string_view kFallbackName = "download";

// C0, DEL and C1 controls (Unicode category Cc).
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Characters that change how the text around them shows and show nothing
// themselves (Unicode category Cf): a right-to-left override makes
// "Factura\u202Efdp.exe" read as "Facturaexe.pdf".
bool is_format(char32_t c) { return g_unichar_type(static_cast<gunichar>(c)) == G_UNICODE_FORMAT; }

// Where the extension starts ("data.tar.gz" -> ".tar.gz", "report.pdf" ->
// ".pdf"), or npos. An extension is short and plain; a dot inside a longer
// name ("Report v1.2 final") starts none.
std::size_t extension_start(std::string_view name) {
  auto plain_suffix = [&](std::size_t dot) {
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view suffix = name.substr(dot + 1);
    return !suffix.empty() && suffix.size() <= 8 &&
           std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
  };
  const std::size_t last = name.rfind('.');
  if (!plain_suffix(last)) return std::string_view::npos;
  const std::size_t before = last > 0 ? name.rfind('.', last - 1) : std::string_view::npos;
  if (before != std::string_view::npos && before > 0 && name.substr(before, last - before) == ".tar") return before;
  return last;
}

// `name` split before its extension: {"data", ".tar.gz"}, {"notes", ""}.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = extension_start(name);
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// `name` with " (tag)" before its extension.
std::string tagged_name(std::string_view name, std::string_view tag) {
  const auto [stem, extension] = split_extension(name);
  std::string tagged(stem);
  tagged += " (";
  tagged += tag;
  tagged += ")";
  tagged += extension;
  return tagged;
}

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::filesystem::path download_folder(const std::optional<std::filesystem::path>& desktop_download_dir,
                                      const std::filesystem::path& home) {
  if (desktop_download_dir && !desktop_download_dir->empty()) return *desktop_download_dir;
  return home / "Downloads";
}

std::string safe_download_name(std::string_view suggested) {
  if (std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (char32_t c : base::decode_utf8(suggested)) {
    if (is_format(c)) continue;
    base::append_utf8(name, is_control(c) ? U'_' : c);
  }
  std::string_view kept = name;
  // Dots and spaces in any order: ". .bashrc" must not come out hidden.
  while (!kept.empty() && (kept.front() == '.' || kept.front() == ' ')) kept.remove_prefix(1);
  kept = trim_spaces(kept);
  if (kept.empty()) return std::string(kFallbackName);
  if (kept.size() <= kLongestDownloadName) return std::string(kept);

  const auto [stem, extension] = split_extension(kept);
  std::string cut(utf8_prefix(stem, kLongestDownloadName - extension.size()));
  cut += extension;
  return cut;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  return tagged_name(name, std::to_string(n));
}

std::optional<std::string> unused_name(std::string_view name, const std::function<bool(const std::string&)>& taken,
                                       std::string_view unique_tag) {
  for (unsigned n = 0; n <= kMostNumbered; ++n) {
    std::string candidate = numbered_name(name, n);
    if (!taken(candidate)) return candidate;
  }
  std::string tagged = tagged_name(name, unique_tag);
  if (!taken(tagged)) return tagged;
  return std::nullopt;
}

bool runs_code_when_opened(std::string_view name) {
  // Windows programs and scripts (run by Wine or a script host where one is
  // installed), Unix scripts and self-running archives, desktop launchers,
  // and installer packages.
  static constexpr std::string_view kRunnable[] = {
      "exe", "msi",  "msp", "bat", "cmd",      "com",   "scr",  "pif",  "cpl", "ps1", "psm1", "vbs",
      "vbe", "js",   "jse", "wsf", "wsh",      "hta",   "lnk",  "reg",  "jar", "sh",  "bash", "zsh",
      "csh", "ksh",  "run", "bin", "appimage", "desktop", "deb", "rpm", "py",  "pl",  "rb",  "flatpakref",
  };
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(kRunnable), std::end(kRunnable), extension) != std::end(kRunnable);
}

}  // namespace vorlena::platform::gtk
