// Where a download lands and under which name: the user's download folder,
// a file name made safe from what the page or server suggested, and a name
// that no file has yet. Plain C++, no GTK: the unit tests take it as it is.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlena::platform::gtk {

// The folder downloads go to: the desktop's download folder when it names
// one, else "Downloads" in the home folder.
std::filesystem::path download_folder(const std::optional<std::filesystem::path>& desktop_download_dir,
                                      const std::filesystem::path& home);

// A file name made from a name the page or server suggested, which may be
// anything: only its last path part is kept (either separator), control
// characters become "_", leading dots and surrounding spaces go, invalid
// UTF-8 becomes U+FFFD, and the result is at most kLongestDownloadName bytes
// with its extension kept, so a number and a temporary suffix still fit one
// file name (255 bytes). Nothing usable left gives "download".
inline constexpr std::size_t kLongestDownloadName = 200;
std::string safe_download_name(std::string_view suggested);

// `name` with " (N)" before its extension ("report (1).pdf", "data (2).tar.gz")
// for the smallest N >= 1; N = 0 gives `name` itself.
std::string numbered_name(std::string_view name, unsigned n);

// The first of `name`, "name (1).ext", "name (2).ext"... that `taken` says
// is free.
std::string unused_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

}  // namespace vorlena::platform::gtk
