// One pattern component: compiled from its pattern string, matched against a URL's component.
#include "web/url_pattern/component.h"

#include <algorithm>

#include "base/utf8.h"
#include "web/ecma_regex.h"
#include "web/url_pattern/generate.h"
#include "web/url_pattern/shared.h"

namespace vorlena::web {

namespace {

// Turns one component's pattern text into a matcher and runs it against input. compile_component()
// parses the text into parts, and the regular expression, the group names and the normalised
// pattern all come from those same parts. Where the parts are simple enough it also picks a
// shortcut kind. match() tries the shortcut first and otherwise runs the regular expression, so
// both routes must give the same answer and groups.
bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

using CompiledComponent = UrlPattern::CompiledComponent;

Result<CompiledComponent> compile_component(std::string_view input, const Encoder& encode,
                                            const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return parts.error();
  auto [regexp, names] = generate_regexp(*parts, options);
  auto regex = EcmaRegex::compile(base::decode_utf8(regexp), options.ignore_case);
  if (!regex) return regex.error();
  CompiledComponent c;
  c.pattern = generate_pattern_string(*parts, options);
  c.regexp_source = std::move(regexp);
  c.group_names = std::move(names);
  c.regex = std::make_shared<const EcmaRegex>(std::move(*regex));
  c.ignore_case = options.ignore_case;
  c.has_regexp_groups =
      std::any_of(parts->begin(), parts->end(), [](const Part& p) { return p.type == PartType::Regexp; });
  // Two shapes need no regular expression at match time.
  const bool all_fixed = std::all_of(parts->begin(), parts->end(), [](const Part& p) {
    // An empty part list passes this test too: the empty pattern becomes Exact with empty text and
    // matches only empty input, as "^$" would.
    return p.type == PartType::FixedText && p.modifier == Modifier::None;
  });
  if (parts->size() == 1 && (*parts)[0].type == PartType::FullWildcard && (*parts)[0].prefix.empty() &&
      (*parts)[0].suffix.empty() && (*parts)[0].modifier == Modifier::None) {
    c.kind = CompiledComponent::Kind::Wildcard;
  } else if (all_fixed) {
    std::string text;
    for (const auto& p : *parts) text += p.value;
    // ascii_iequal() folds only A to Z, so case-insensitive text with other letters, such as "É",
    // stays with the regular expression.
    if (!options.ignore_case || is_ascii(text)) {
      c.kind = CompiledComponent::Kind::Exact;
      c.exact = std::move(text);
    }
  }
  return c;
}

bool UrlPattern::CompiledComponent::match(std::string_view input, UrlPatternComponentResult* result) const {
  switch (kind) {
    case Kind::Wildcard:
      if (has_line_break(input)) break;  // '.' stops at line breaks; let the regular expression say
      if (result) {
        result->input = std::string(input);
        // group_names[0] exists because generate_regexp() adds a name for the lone wildcard part.
        result->groups = {{group_names[0], std::string(input)}};
      }
      return true;
    case Kind::Exact:
      if (ignore_case ? !ascii_iequal(input, exact) : input != exact) return false;
      if (result) {
        result->input = std::string(input);
        result->groups.clear();
      }
      return true;
    case Kind::Regex: break;
  }
  const std::u32string subject = base::decode_utf8(input);
  std::vector<EcmaRegex::Capture> captures;
  if (!regex->exec(subject, result ? &captures : nullptr)) return false;
  if (result) {
    result->input = std::string(input);
    result->groups.clear();
    for (std::size_t i = 0; i < group_names.size(); ++i) {
      std::optional<std::string> value;
      // Capture 0 is the whole match, so name i belongs to capture i + 1. A group that took no
      // part, as in an optional part that was skipped, reports no value rather than an empty
      // string.
      if (i + 1 < captures.size() && captures[i + 1].matched()) {
        const auto& cap = captures[i + 1];
        // Capture offsets count code points of the decoded subject, not bytes of input, so the
        // slice is taken from subject and encoded again.
        value = base::encode_utf8(std::u32string_view(subject).substr(static_cast<std::size_t>(cap.begin),
                                                                      static_cast<std::size_t>(cap.end - cap.begin)));
      }
      result->groups.emplace_back(group_names[i], std::move(value));
    }
  }
  return true;
}

}  // namespace vorlena::web
