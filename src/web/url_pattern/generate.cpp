// Generation from parsed parts: a component's regular expression and normalised pattern string.
#include "web/url_pattern/generate.h"

#include <algorithm>

#include "base/utf8.h"
#include "web/url_pattern/shared.h"
#include "web/url_pattern/tokenizer.h"

namespace vorlena::web {

namespace {

// Writes a parsed part list out in two forms. generate_regexp() builds an anchored expression and,
// in step with its capturing groups, the list of group names. generate_pattern_string() builds the
// normalised pattern, adding braces or escapes where neighbouring text would otherwise be read as
// part of a group. Both take the delimiter or prefix from the component's options.
std::string_view modifier_string(Modifier m) {
  switch (m) {
    case Modifier::Optional: return "?";
    case Modifier::ZeroOrMore: return "*";
    case Modifier::OneOrMore: return "+";
    case Modifier::None: break;
  }
  return "";
}

char32_t first_code_point(std::string_view s) {
  // Four bytes hold any single UTF-8 code point. A following one may be cut short, but only the
  // first is used.
  auto cps = base::decode_utf8(s.substr(0, std::min<std::size_t>(s.size(), 4)));
  return cps.empty() ? 0 : cps[0];
}

}  // namespace

std::string escape_regexp_string(std::string_view s) {
  std::string out;
  // Going byte by byte is fine for UTF-8, since bytes of multi-byte characters never equal the
  // ASCII characters escaped here.
  for (char c : s) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escape_pattern_string(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string segment_wildcard_regexp(const PatternOptions& options) {
  // With the delimiter "/" this gives "[^\/]+?": at least one character, as few as possible, never
  // crossing a segment.
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::pair<std::string, std::vector<std::string>> generate_regexp(const std::vector<Part>& parts,
                                                                 const PatternOptions& options) {
  std::string out = "^";
  std::vector<std::string> names;
  for (const auto& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        out += escape_regexp_string(part.value);
      } else {
        // The group makes the modifier cover the whole text: "{ab}?" becomes "(?:ab)?", not "ab?".
        out += "(?:" + escape_regexp_string(part.value) + ")";
        out += modifier_string(part.modifier);
      }
      continue;
    }
    // One name is added for each capturing group written below, in the same order; match() pairs
    // them by position.
    names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      value = kFullWildcardRegexp;
    }
    const bool single = part.modifier == Modifier::None || part.modifier == Modifier::Optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        out += "(" + value + ")";
        out += modifier_string(part.modifier);
      } else {
        // The capture goes around the repetition, because a repeated capturing group would keep
        // only its last round.
        out += "((?:" + value + ")";
        out += modifier_string(part.modifier);
        out += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix), suffix = escape_regexp_string(part.suffix);
    if (single) {
      // Prefix and suffix stay outside the capture but under the modifier: "/:id?" becomes
      // "(?:\/([^\/]+?))?", so "/7" captures "7".
      out += "(?:" + prefix + "(" + value + ")" + suffix + ")";
      out += modifier_string(part.modifier);
      continue;
    }
    // Between two rounds come the suffix of one and the prefix of the next. For "/:id+" the input
    // "/a/b" captures "a/b", without the outer slash.
    out += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    // The expression above already demands one round, so only ZeroOrMore has to make it optional.
    if (part.modifier == Modifier::ZeroOrMore) out += "?";
  }
  out += "$";
  return {out, names};
}

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        out += escape_pattern_string(part.value);
      } else {
        // Appended piece by piece: "{" + a temporary trips a false -Wrestrict
        // warning in mingw-w64's GCC 12.
        out += "{";
        out += escape_pattern_string(part.value);
        out += "}";
        out += modifier_string(part.modifier);
      }
      continue;
    }
    // Names that start with a digit are automatic numbers and are not written out.
    const bool custom_name = !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
    // Only the component's own prefix is implied without braces; another prefix, or any suffix,
    // needs them.
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None &&
        next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        // Text that could continue the name must be kept apart: ":id" before "x" is written
        // "{:id}x", since ":idx" would be another name.
        needs_grouping = !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        // An unnamed group directly after the name could be read as that name's own expression.
        needs_grouping = is_ascii_digit(static_cast<unsigned char>(next->name[0]));
      }
    }
    // Without braces the group would take the last character of the text before it as its prefix:
    // "/{:id}" must not turn into "/:id".
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::FixedText &&
        !previous->value.empty() && !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) out += "{";
    out += escape_pattern_string(part.prefix);
    if (custom_name) out += ":" + part.name;
    if (part.type == PartType::Regexp) {
      out += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      out += "(";
      out += segment_wildcard_regexp(options);
      out += ")";
    } else if (part.type == PartType::FullWildcard) {
      // A bare "*" right after an unmodified group would be read as that group's modifier, so
      // there the wildcard is written as an expression in parentheses. A named wildcard needs that
      // form too.
      if (!custom_name && (!previous || previous->type == PartType::FixedText || previous->modifier != Modifier::None ||
                           needs_grouping || !part.prefix.empty())) {
        out += "*";
      } else {
        out += "(";
        out += kFullWildcardRegexp;
        out += ")";
      }
    }
    // The backslash ends the name before the suffix: name "a" with suffix "b" is written "{:a\b}".
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      out += "\\";
    }
    out += escape_pattern_string(part.suffix);
    if (needs_grouping) out += "}";
    out += modifier_string(part.modifier);
  }
  return out;
}

}  // namespace vorlena::web
