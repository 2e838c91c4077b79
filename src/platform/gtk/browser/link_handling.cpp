#include "platform/gtk/browser/link_handling.h"

#include <algorithm>
#include <array>

#include "web/url.h"

namespace vorlena::platform::gtk {
namespace {

// What WebKitGTK loads itself, under its own rules (data: and file: among
// them): never handed to another program.
constexpr std::array<std::string_view, 6> kEngineSchemes{"http", "https", "about", "blob", "data", "file"};

}  // namespace

LinkTarget link_target(std::string_view url, const std::function<bool(std::string_view scheme)>& registered) {
  auto parsed = web::Url::parse(url);
  if (!parsed) return {LinkHandling::Nobody, ""};
  std::string scheme(parsed->scheme());
  if (std::ranges::find(kEngineSchemes, scheme) != kEngineSchemes.end()) return {LinkHandling::Engine, scheme};
  if (scheme == "javascript") return {LinkHandling::Nobody, scheme};  // a script, whatever the desktop has for it
  if (registered(scheme)) return {LinkHandling::Engine, scheme};
  return {LinkHandling::OtherProgram, scheme};
}

}  // namespace vorlena::platform::gtk
