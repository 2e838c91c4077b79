// The user's answers to sites' permission requests, remembered per site in
// a small JSON file of the data folder, so each site is asked once:
//
//   {"version": 1,
//    "sites": {"https://app.vorlena.com": {"notifications": "allow",
//                                          "geolocation": "deny"}}}
//
// A site is a page's origin. The file is replaced whole on every change (a
// new file beside it, then a rename), so a crash leaves the old answers or
// the new ones, never half a file. Plain C++, no GTK: the unit tests take it
// as it is. Used on one thread.
#pragma once

#include <compare>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorlena::platform::gtk {

// What a site may ask for; the names are the keys of the file.
enum class SitePermission {
  Notifications,      // "notifications"
  Geolocation,        // "geolocation"
  Camera,             // "camera"
  Microphone,         // "microphone"
  ScreenCapture,      // "screen-capture"
  ClipboardRead,      // "clipboard-read"
  ProtectedMedia,     // "protected-media": a content decryption module
  MultipleDownloads,  // "multiple-downloads": downloads after the first without a click
  OpenLink,           // "open-link:<scheme>": links of that scheme handed to another program
};

enum class PermissionAnswer { Allow, Deny };

// One answer's subject: a permission, and for OpenLink the scheme (lower
// case) it is about.
struct PermissionKey {
  SitePermission permission;
  std::string scheme;

  PermissionKey(SitePermission p) : permission(p) {}  // NOLINT: a permission is a key of its own
  static PermissionKey open_link(std::string scheme);
  auto operator<=>(const PermissionKey&) const = default;
};

std::string_view permission_name(SitePermission permission);
std::optional<SitePermission> permission_from_name(std::string_view name);
// The key's name in the file, and back; none for a name this program does
// not know (or an OpenLink name whose scheme is not a URL scheme).
std::string permission_key_name(const PermissionKey& key);
std::optional<PermissionKey> permission_key_from_name(std::string_view name);

// The site a page's permissions belong to: the origin of its URL
// ("https://app.vorlena.com"); nothing for a page whose origin is opaque
// (data:, about:blank), whose answers are never remembered.
std::optional<std::string> permission_site(std::string_view page_url);

using SiteAnswers = std::map<std::string, std::map<PermissionKey, PermissionAnswer>>;

// The file's text for `answers`, and back. Reading is strict about the
// shape (an object of sites of objects) and skips permission names and
// answers it does not know, so a newer program's file still reads.
std::string permissions_file_text(const SiteAnswers& answers);
Result<SiteAnswers> parse_permissions_file(std::string_view text);

class PermissionStore {
 public:
  // The answers kept in `file`; absent: kept for this run only. A missing
  // file is an empty store. An unreadable one is moved aside to
  // "<file>.unreadable" when the first answer is written, and `load_error`
  // says why it was not read.
  explicit PermissionStore(std::optional<std::filesystem::path> file);

  const std::optional<std::string>& load_error() const { return load_error_; }

  std::optional<PermissionAnswer> answer(const std::string& site, const PermissionKey& key) const;

  // The sites with this answer for `permission`.
  std::vector<std::string> sites(SitePermission permission, PermissionAnswer answer) const;

  // Remembers an answer and writes the file. The answer holds for this run
  // even when the file cannot be written; the error says why.
  Result<void> remember(const std::string& site, const PermissionKey& key, PermissionAnswer answer);

 private:
  std::optional<std::filesystem::path> file_;
  SiteAnswers answers_;
  std::optional<std::string> load_error_;
};

// Replaces `file` with `text` atomically: a new file in the same folder,
// flushed to disk, then renamed over the old one.
Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view text);

}  // namespace vorlena::platform::gtk
