// The event-name rule, shared by the commands that take a name and the window events.
#include "events/event_name.h"

#include <algorithm>
#include <iterator>

#include "base/utf8.h"

namespace vorlena::events {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};
constexpr CodePointRange kAlphanumeric[] = {
#include "web/unicode_alnum.inc"
};

bool is_unicode_alphanumeric(char32_t c) {
  auto it = std::upper_bound(std::begin(kAlphanumeric), std::end(kAlphanumeric), c,
                             [](char32_t value, const CodePointRange& r) { return value < r.first; });
  return it != std::begin(kAlphanumeric) && c <= std::prev(it)->last;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  std::u32string code_points;
  if (name.empty() || !base::decode_utf8(name, code_points, base::BadUtf8::Fail)) return false;
  return std::all_of(code_points.begin(), code_points.end(), [](char32_t c) {
    return c == '-' || c == '/' || c == ':' || c == '_' || is_unicode_alphanumeric(c);
  });
}

std::string invalid_event_name_text(std::string_view name) {
  return "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name);
}

}  // namespace vorlena::events
