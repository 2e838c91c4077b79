#include "platform/gtk/browser/link_handling.h"

#include <array>

#include "web/url.h"

namespace vorlena::platform::gtk {
namespace {

// What WebKitGTK loads itself.
constexpr std::array<std::string_view, 6> kEngineSchemes{"http", "https", "about", "blob", "data", "file"};
// What never leaves the engine, whatever the desktop has for it: scripts,
// inline documents and the user's own files.
constexpr std::array<std::string_view, 3> kNeverHandedOut{"javascript", "data", "file"};

bool among(std::string_view scheme, const auto& list) {
  for (std::string_view entry : list) {
    if (entry == scheme) return true;
  }
  return false;
}

}  // namespace

LinkTarget link_target(std::string_view url, const std::function<bool(std::string_view scheme)>& registered) {
  auto parsed = web::Url::parse(url);
  if (!parsed) return {LinkHandling::Nobody, ""};
  std::string scheme(parsed->scheme());
  if (among(scheme, kNeverHandedOut) && !among(scheme, kEngineSchemes)) return {LinkHandling::Nobody, scheme};
  if (among(scheme, kEngineSchemes) || registered(scheme)) return {LinkHandling::Engine, scheme};
  return {LinkHandling::OtherProgram, scheme};
}

}  // namespace vorlena::platform::gtk
