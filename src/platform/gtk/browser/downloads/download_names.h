// Where a download lands and under which name: the user's download folder,
// a file name made safe from what the page or server suggested, and a name
// that no file has yet. Plain C++ and GLib's Unicode tables, no GTK: the unit
// tests take it as it is.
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
// characters become "_", format characters (bidirectional controls such as
// U+202E, zero-width characters: Unicode category Cf) go, so the name shows
// what it is, leading dots and spaces go until none is left (no hidden
// file) and trailing spaces go, invalid UTF-8 becomes U+FFFD, and the result
// is at most kLongestDownloadName bytes
// with its extension kept, so a number and a temporary suffix still fit one
// file name (255 bytes). Nothing usable left gives "download".
inline constexpr std::size_t kLongestDownloadName = 200;
std::string safe_download_name(std::string_view suggested);

// `name` with " (N)" before its extension ("report (1).pdf", "data (2).tar.gz")
// for the smallest N >= 1; N = 0 gives `name` itself.
std::string numbered_name(std::string_view name, unsigned n);

// The first of `name`, "name (1).ext" ... "name (kMostNumbered).ext", then
// "name (unique_tag).ext", that `taken` says is free; nothing when all are
// taken. Bounded, so a folder full of one name costs a few hundred checks at
// most, never a search that grows with every download.
inline constexpr unsigned kMostNumbered = 100;
std::optional<std::string> unused_name(std::string_view name, const std::function<bool(const std::string&)>& taken,
                                       std::string_view unique_tag);

// True when opening a file of this name runs code: programs, installers,
// scripts and launchers (".exe", ".sh", ".desktop", ".AppImage"...), by the
// extension, whatever its case. The desktop's own view of the file's type is
// the caller's to add.
bool runs_code_when_opened(std::string_view name);

}  // namespace vorlena::platform::gtk
