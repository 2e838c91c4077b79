#include "platform/gtk/browser/downloads/download_names.h"

#include <algorithm>
#include <cctype>

#include "base/utf8.h"

namespace vorlena::platform::gtk {
namespace {

constexpr std::string_view kFallbackName = "download";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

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
  std::string name = base::repair_utf8(suggested);
  for (char& c : name) {
    if (is_control(static_cast<unsigned char>(c))) c = '_';
  }
  std::string_view kept = name;
  kept = trim_spaces(kept);
  while (!kept.empty() && kept.front() == '.') kept.remove_prefix(1);
  kept = trim_spaces(kept);
  if (kept.empty()) return std::string(kFallbackName);
  if (kept.size() <= kLongestDownloadName) return std::string(kept);

  const std::size_t dot = extension_start(kept);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : kept.substr(dot);
  std::string_view stem = kept.substr(0, kept.size() - extension.size());
  std::string cut(utf8_prefix(stem, kLongestDownloadName - extension.size()));
  cut += extension;
  return cut;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t dot = extension_start(name);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  std::string numbered(name.substr(0, name.size() - extension.size()));
  numbered += " (" + std::to_string(n) + ")";
  numbered += extension;
  return numbered;
}

std::string unused_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  for (unsigned n = 0;; ++n) {
    std::string candidate = numbered_name(name, n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace vorlena::platform::gtk
