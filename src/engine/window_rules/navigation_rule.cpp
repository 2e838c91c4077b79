#include "engine/window_rules/navigation_rule.h"

#include <string>

namespace vorlena::engine {

// The scheme as the URL parser finds it: after leading C0 controls and
// spaces, with tabs and line breaks removed, up to the first ':'. Read this
// way also when the rest of the text is no valid URL, so no malformed file:
// address slips by as "not a URL".
bool top_level_navigation_allowed(std::string_view url) {
  std::size_t at = 0;
  while (at < url.size() && static_cast<unsigned char>(url[at]) <= 0x20) ++at;
  std::string scheme;
  for (; at < url.size() && url[at] != ':'; ++at) {
    const char c = url[at];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (scheme.size() > 4) return true;
  }
  return !(at < url.size() && scheme == "file");
}

}  // namespace vorlena::engine
