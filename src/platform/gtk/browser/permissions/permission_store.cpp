/*
 * Turns permission answers into JSON text and back, and keeps them in memory with a copy on disk.
 * The constructor reads the file once through the parser; lookups are then served from the map in
 * memory. Remembering an answer changes that map first, then serialises the whole of it and swaps
 * the new text in for the old file. Writer and parser share one table of names and one key format,
 * so a change to either must keep both directions in step. A failed load leaves the map empty and
 * its message set, which the next write to the file acts on.
 */
#include "platform/gtk/browser/permissions/permission_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "web/url.h"

namespace vorlena::platform::gtk {
namespace {

// The parser accepts exactly this number, so raising it makes files written before unreadable
// unless the parser learns to take both.
constexpr int kFileVersion = 1;

struct NamedPermission {
  SitePermission permission;
  std::string_view name;
};

constexpr std::string_view kOpenLinkPrefix = "open-link:";

// These strings are stored in users' files: renaming one makes answers saved under the old name be
// skipped on reading. A new enum value needs a row here and a larger array size, else its name
// comes out empty and does not read back.
constexpr std::array<NamedPermission, 9> kPermissionNames{{
    {SitePermission::Notifications, "notifications"},
    {SitePermission::Geolocation, "geolocation"},
    {SitePermission::Camera, "camera"},
    {SitePermission::Microphone, "microphone"},
    {SitePermission::ScreenCapture, "screen-capture"},
    {SitePermission::ClipboardRead, "clipboard-read"},
    {SitePermission::ProtectedMedia, "protected-media"},
    {SitePermission::MultipleDownloads, "multiple-downloads"},
    {SitePermission::OpenLink, "open-link"},
}};

// A URL scheme as the URL standard writes it after parsing: a lower-case
// letter, then lower-case letters, digits, "+", "-" and ".".
bool is_scheme(std::string_view text) {
  // The first character has a stricter rule than the rest: "web+app" passes, while "1app",
  // "Mailto" and an empty text fail.
  if (text.empty() || text[0] < 'a' || text[0] > 'z') return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

std::string_view answer_name(PermissionAnswer answer) { return answer == PermissionAnswer::Allow ? "allow" : "deny"; }

}  // namespace

std::string_view permission_name(SitePermission permission) {
  for (const auto& named : kPermissionNames) {
    if (named.permission == permission) return named.name;
  }
  return {};
}

std::optional<SitePermission> permission_from_name(std::string_view name) {
  for (const auto& named : kPermissionNames) {
    if (named.name == name) return named.permission;
  }
  return std::nullopt;
}

PermissionKey PermissionKey::open_link(std::string scheme) {
  PermissionKey key(SitePermission::OpenLink);
  key.scheme = std::move(scheme);
  return key;
}

std::string permission_key_name(const PermissionKey& key) {
  if (key.permission == SitePermission::OpenLink) return std::string(kOpenLinkPrefix) + key.scheme;
  return std::string(permission_name(key.permission));
}

std::optional<PermissionKey> permission_key_from_name(std::string_view name) {
  // For "open-link:mailto" the ten-character prefix is cut off and "mailto" is left as the scheme.
  // A name shorter than the prefix is safe here, since substr clamps the length.
  if (name.substr(0, kOpenLinkPrefix.size()) == kOpenLinkPrefix) {
    std::string_view scheme = name.substr(kOpenLinkPrefix.size());
    if (!is_scheme(scheme)) return std::nullopt;
    return PermissionKey::open_link(std::string(scheme));
  }
  auto permission = permission_from_name(name);
  // A bare "open-link" is in the table but names no scheme, so it is refused as a key.
  if (!permission || *permission == SitePermission::OpenLink) return std::nullopt;
  return PermissionKey(*permission);
}

std::optional<std::string> permission_site(std::string_view page_url) {
  auto url = web::Url::parse(page_url);
  if (!url) return std::nullopt;
  std::string origin = url->origin();
  // Opaque origins serialise as "null"; used as a site, that word would make unrelated pages share
  // one set of answers.
  if (origin == "null") return std::nullopt;
  return origin;
}

std::string permissions_file_text(const SiteAnswers& answers) {
  nlohmann::json sites = nlohmann::json::object();
  for (const auto& [site, permissions] : answers) {
    nlohmann::json entry = nlohmann::json::object();
    for (const auto& [key, answer] : permissions) {
      entry[permission_key_name(key)] = std::string(answer_name(answer));
    }
    if (!entry.empty()) sites[site] = std::move(entry);
  }
  // Each inner pair starts with a string, so the library builds an object here, not an array of
  // arrays.
  nlohmann::json file = {{"version", kFileVersion}, {"sites", std::move(sites)}};
  return file.dump(2) + "\n";
}

Result<SiteAnswers> parse_permissions_file(std::string_view text) {
  nlohmann::json file = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (file.is_discarded()) return Error{"not JSON"};
  if (!file.is_object()) return Error{"not a JSON object"};
  auto version = file.find("version");
  // 1.0 is refused too, being a floating-point number in JSON terms.
  if (version == file.end() || !version->is_number_integer()) return Error{"no version number"};
  if (version->get<std::int64_t>() != kFileVersion) {
    return Error{"version " + version->dump() + " is not one this program reads"};
  }
  auto sites = file.find("sites");
  if (sites == file.end() || !sites->is_object()) return Error{"\"sites\" is not an object"};
  SiteAnswers answers;
  for (const auto& [site, permissions] : sites->items()) {
    // One malformed site fails the whole parse, so the caller gets a full set of answers or none.
    if (!permissions.is_object()) return Error{"the answers of " + site + " are not an object"};
    for (const auto& [name, answer] : permissions.items()) {
      auto permission = permission_key_from_name(name);
      if (!permission || !answer.is_string()) continue;
      const auto& value = answer.get_ref<const std::string&>();
      if (value == "allow") {
        // The site's entry is created here and not earlier, so a site with nothing but unknown
        // names gets none.
        answers[site][*permission] = PermissionAnswer::Allow;
      } else if (value == "deny") {
        answers[site][*permission] = PermissionAnswer::Deny;
      }
    }
  }
  return answers;
}

Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view text) {
  std::string temporary = file.string() + ".XXXXXX";
  // mkstemp replaces the X's in the buffer itself, so from here on the string holds the real name,
  // which the unlink and the rename need.
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return Error{"could not write " + file.string() + ": " + std::strerror(errno)};
  // Any step that fails takes the new file away again; the old one stays.
  auto fail = [&](int error) -> Result<void> {
    // The error number came in by value, so close and unlink cannot change what is reported.
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return Error{"could not write " + file.string() + ": " + std::strerror(error)};
  };
  std::size_t written = 0;
  while (written < text.size()) {
    // A write may take less than it was given: if 100 of 300 bytes go out, the next turn starts at
    // offset 100 with 200 left.
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // The flush comes before the rename, so the final name does not point at contents that have yet
  // to reach the disk.
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) return fail(errno);
  // The descriptor is set to -1 before the result of close is known, which keeps the failure path
  // from closing it a second time.
  if (::close(std::exchange(fd, -1)) != 0 || ::rename(temporary.c_str(), file.c_str()) != 0) return fail(errno);
  return {};
}

PermissionStore::PermissionStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  if (!file_) return;
  std::ifstream in(*file_, std::ios::binary);
  if (!in) return;  // no answers yet
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = parse_permissions_file(text);
  if (parsed) {
    answers_ = std::move(parsed).value();
  } else {
    load_error_ = file_->string() + " was not read: " + parsed.error().message;
  }
}

// An empty result means no answer is stored, which callers must keep apart from a stored Deny.
std::optional<PermissionAnswer> PermissionStore::answer(const std::string& site, const PermissionKey& key) const {
  auto entry = answers_.find(site);
  if (entry == answers_.end()) return std::nullopt;
  auto found = entry->second.find(key);
  if (found == entry->second.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> PermissionStore::sites(SitePermission permission, PermissionAnswer answer) const {
  std::vector<std::string> found;
  for (const auto& [site, permissions] : answers_) {
    // This key has an empty scheme, so open-link answers kept under a scheme such as "mailto" do
    // not match.
    auto entry = permissions.find(PermissionKey(permission));
    if (entry != permissions.end() && entry->second == answer) found.push_back(site);
  }
  return found;
}

Result<void> PermissionStore::remember(const std::string& site, const PermissionKey& key, PermissionAnswer answer) {
  answers_[site][key] = answer;
  if (!file_) return {};
  if (load_error_) {
    // The unreadable file is kept for a look rather than written over.
    std::error_code ignored;
    std::filesystem::rename(*file_, file_->string() + ".unreadable", ignored);
    // Cleared so that later calls do not move the newly written, readable file aside as well.
    load_error_.reset();
  }
  return replace_file_atomically(*file_, permissions_file_text(answers_));
}

}  // namespace vorlena::platform::gtk
