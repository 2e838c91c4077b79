#include "web/url_pattern/url_pattern.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string_view>

#include "base/utf8.h"
#include "web/ecma_regex.h"
#include "web/url.h"

namespace vorlena::web {

namespace {

// ---------------------------------------------------------------------------
// Small helpers

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

// The standard asks for ID_Start / ID_Continue; see the header for the
// approximation used beyond ASCII.
bool is_identifier_like_non_ascii(char32_t c) {
  if (c < 0x80) return false;
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation
  if (c >= 0x2190 && c <= 0x2BFF) return false;  // arrows, maths, technical, boxes, shapes, dingbats
  if (c >= 0x2E00 && c <= 0x2E7F) return false;  // supplemental punctuation
  if (c >= 0x3000 && c <= 0x3003) return false;  // ideographic space and punctuation
  if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates, private use
  if (c >= 0xFE10 && c <= 0xFE6F && !(c >= 0xFE20 && c <= 0xFE2F)) return false;
  if (c >= 0xFF00 && c <= 0xFF0F) return false;
  if (c >= 0xFFF0 && c <= 0xFFFF) return false;
  if (c >= 0x1F000 && c <= 0x1FAFF) return false;  // emoji and pictographs
  if (c >= 0xF0000) return false;                  // private use planes
  return true;
}
bool is_valid_name_code_point(char32_t c, bool first) {
  if (is_ascii_alpha(c) || c == '$' || c == '_') return true;
  if (!first && (is_ascii_digit(c) || c == 0x200C || c == 0x200D)) return true;
  if (c == 0x2118 || c == 0x212E || c == 0x309B || c == 0x309C) return true;  // Other_ID_Start
  return is_identifier_like_non_ascii(c);
}

std::string utf8_substr(std::u32string_view text, std::size_t begin, std::size_t end) {
  return base::encode_utf8(text.substr(begin, end - begin));
}

Error type_error(std::string message) { return Error{std::move(message)}; }

// ---------------------------------------------------------------------------
// Tokenizer

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
  TokenType type;
  std::size_t index;  // code-point index into the input
  std::string value;  // UTF-8
};

enum class Policy { Strict, Lenient };

Result<std::vector<Token>> tokenize(std::u32string_view in, Policy policy) {
  std::vector<Token> tokens;
  std::size_t index = 0;
  const std::size_t n = in.size();
  auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
    tokens.push_back(Token{type, index, utf8_substr(in, value_pos, value_pos + value_len)});
    index = next;
  };
  std::string failure;
  // A tokenizing error: fatal in strict mode, an invalid-char token otherwise.
  auto error = [&](std::size_t next, std::size_t value_pos, const char* what) {
    if (policy == Policy::Strict) {
      failure = std::string(what) + " at index " + std::to_string(index);
      return false;
    }
    add(TokenType::InvalidChar, next, value_pos, next - value_pos);
    return true;
  };
  while (index < n) {
    const char32_t c = in[index];
    const std::size_t next = index + 1;
    if (c == '*') {
      add(TokenType::Asterisk, next, index, 1);
    } else if (c == '+' || c == '?') {
      add(TokenType::OtherModifier, next, index, 1);
    } else if (c == '\\') {
      if (index == n - 1) {
        if (!error(next, index, "trailing escape character")) return type_error(failure);
        continue;
      }
      add(TokenType::EscapedChar, next + 1, next, 1);
    } else if (c == '{') {
      add(TokenType::Open, next, index, 1);
    } else if (c == '}') {
      add(TokenType::Close, next, index, 1);
    } else if (c == ':') {
      std::size_t pos = next;
      while (pos < n && is_valid_name_code_point(in[pos], pos == next)) ++pos;
      if (pos <= next) {
        if (!error(next, index, "missing parameter name")) return type_error(failure);
        continue;
      }
      add(TokenType::Name, pos, next, pos - next);
    } else if (c == '(') {
      int depth = 1;
      std::size_t pos = next;
      const std::size_t start = pos;
      const char* bad = nullptr;
      while (pos < n) {
        const char32_t r = in[pos];
        if (r >= 0x80) {
          bad = "non-ASCII character in regular expression group";
          break;
        }
        if (pos == start && r == '?') {
          bad = "regular expression group starts with '?'";
          break;
        }
        if (r == '\\') {
          if (pos == n - 1 || in[pos + 1] >= 0x80) {
            bad = "invalid escape in regular expression group";
            break;
          }
          pos += 2;
          continue;
        }
        if (r == ')') {
          if (--depth == 0) {
            ++pos;
            break;
          }
        } else if (r == '(') {
          ++depth;
          if (pos == n - 1 || in[pos + 1] != '?') {
            bad = "capturing group inside a regular expression group";
            break;
          }
        }
        ++pos;
      }
      if (!bad && depth != 0) bad = "unbalanced regular expression group";
      if (!bad && pos - start - 1 == 0) bad = "empty regular expression group";
      if (bad) {
        if (!error(start, index, bad)) return type_error(failure);
        continue;
      }
      add(TokenType::Regexp, pos, start, pos - start - 1);
    } else {
      add(TokenType::Char, next, index, 1);
    }
  }
  tokens.push_back(Token{TokenType::End, index, {}});
  return tokens;
}

// ---------------------------------------------------------------------------
// Parts

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  Modifier modifier = Modifier::None;
  std::string name, prefix, suffix;
};

std::string_view modifier_string(Modifier m) {
  switch (m) {
    case Modifier::Optional: return "?";
    case Modifier::ZeroOrMore: return "*";
    case Modifier::OneOrMore: return "+";
    case Modifier::None: break;
  }
  return "";
}

struct PatternOptions {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  bool ignore_case = false;
};
const PatternOptions kDefaultOptions{};
const PatternOptions kHostnameOptions{".", "", false};
const PatternOptions kPathnameOptions{"/", "/", false};

using Encoder = std::function<Result<std::string>(std::string_view)>;

std::string escape_regexp_string(std::string_view s) {
  std::string out;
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
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}
constexpr std::string_view kFullWildcardRegexp = ".*";

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options, const Encoder& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> parse() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        if (!flush_pending()) return Error{error_};
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, "", modifier)) return Error{error_};
        continue;
      }
      const Token* fixed = char_token ? char_token : try_consume(TokenType::EscapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::Open)) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (!try_consume(TokenType::Close)) return fail_at("expected '}'");
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier)) return Error{error_};
        continue;
      }
      if (!flush_pending()) return Error{error_};
      if (!try_consume(TokenType::End)) return fail_at("unexpected character");
    }
    return std::move(parts_);
  }

 private:
  Error fail_at(const std::string& what) {
    const Token& t = tokens_[std::min(index_, tokens_.size() - 1)];
    return Error{what + " at index " + std::to_string(t.index)};
  }

  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* t = try_consume(TokenType::OtherModifier);
    return t ? t : try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* t = try_consume(TokenType::Regexp);
    if (!name && !t) t = try_consume(TokenType::Asterisk);
    return t;
  }
  std::string consume_text() {
    std::string out;
    while (true) {
      const Token* t = try_consume(TokenType::Char);
      if (!t) t = try_consume(TokenType::EscapedChar);
      if (!t) return out;
      out += t->value;
    }
  }

  bool encode(std::string_view text, std::string& out) {
    auto r = encode_(text);
    if (!r) {
      error_ = r.error().message;
      return false;
    }
    out = std::move(*r);
    return true;
  }

  bool flush_pending() {
    if (pending_.empty()) return true;
    Part part;
    if (!encode(pending_, part.value)) return false;
    pending_.clear();
    // Text the URL parser drops (tabs, line breaks) encodes to nothing. An
    // empty fixed part would still count as a neighbour when the pattern
    // string is generated, and turn ":id<tab>*?" into ":id*?", which does not
    // parse; without it the pattern reads as if the text had never been there.
    if (part.value.empty()) return true;
    parts_.push_back(std::move(part));
    return true;
  }

  bool add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard, std::string suffix,
                const Token* modifier_token) {
    Modifier modifier = Modifier::None;
    if (modifier_token) {
      modifier = modifier_token->value == "?"   ? Modifier::Optional
                 : modifier_token->value == "*" ? Modifier::ZeroOrMore
                                                : Modifier::OneOrMore;
    }
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
      pending_ += prefix;
      return true;
    }
    if (!flush_pending()) return false;
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return true;
      Part part;
      if (!encode(prefix, part.value)) return false;
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return true;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    Part part;
    part.type = PartType::Regexp;
    if (regexp_value == segment_wildcard_) {
      part.type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      part.type = PartType::FullWildcard;
      regexp_value.clear();
    }
    if (name_token) {
      part.name = name_token->value;
    } else {
      part.name = std::to_string(next_numeric_name_++);
    }
    for (const auto& existing : parts_) {
      if (existing.type != PartType::FixedText && existing.name == part.name) {
        error_ = "duplicate group name '" + part.name + "'";
        return false;
      }
    }
    if (!encode(prefix, part.prefix) || !encode(suffix, part.suffix)) return false;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    parts_.push_back(std::move(part));
    return true;
  }

  std::vector<Token> tokens_;
  const PatternOptions& options_;
  const Encoder& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
  std::string error_;
};

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               const Encoder& encode) {
  auto tokens = tokenize(base::decode_utf8(input), Policy::Strict);
  if (!tokens) return tokens.error();
  return PatternParser(std::move(*tokens), options, encode).parse();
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
        out += "(?:" + escape_regexp_string(part.value) + ")";
        out += modifier_string(part.modifier);
      }
      continue;
    }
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
        out += "((?:" + value + ")";
        out += modifier_string(part.modifier);
        out += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix), suffix = escape_regexp_string(part.suffix);
    if (single) {
      out += "(?:" + prefix + "(" + value + ")" + suffix + ")";
      out += modifier_string(part.modifier);
      continue;
    }
    out += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    if (part.modifier == Modifier::ZeroOrMore) out += "?";
  }
  out += "$";
  return {out, names};
}

char32_t first_code_point(std::string_view s) {
  auto cps = base::decode_utf8(s.substr(0, std::min<std::size_t>(s.size(), 4)));
  return cps.empty() ? 0 : cps[0];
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
        out += "{" + escape_pattern_string(part.value) + "}";
        out += modifier_string(part.modifier);
      }
      continue;
    }
    const bool custom_name = !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None &&
        next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping = !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = is_ascii_digit(static_cast<unsigned char>(next->name[0]));
      }
    }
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
      out += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      if (!custom_name && (!previous || previous->type == PartType::FixedText || previous->modifier != Modifier::None ||
                           needs_grouping || !part.prefix.empty())) {
        out += "*";
      } else {
        out += "(";
        out += kFullWildcardRegexp;
        out += ")";
      }
    }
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

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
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
    return p.type == PartType::FixedText && p.modifier == Modifier::None;
  });
  if (parts->size() == 1 && (*parts)[0].type == PartType::FullWildcard && (*parts)[0].prefix.empty() &&
      (*parts)[0].suffix.empty() && (*parts)[0].modifier == Modifier::None) {
    c.kind = CompiledComponent::Kind::Wildcard;
  } else if (all_fixed) {
    std::string text;
    for (const auto& p : *parts) text += p.value;
    if (!options.ignore_case || is_ascii(text)) {
      c.kind = CompiledComponent::Kind::Exact;
      c.exact = std::move(text);
    }
  }
  return c;
}

// ---------------------------------------------------------------------------
// Canonicalisation of component text (the encoding callbacks)

std::string strip_tab_newline(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  // Invalid UTF-8 becomes U+FFFD, as it would in a JavaScript string.
  return is_ascii(out) ? out : base::encode_utf8(base::decode_utf8(out));
}

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = Url::parse(std::string(value) + "://dummy.test");
  if (!parsed) return type_error("invalid protocol '" + std::string(value) + "'");
  return std::string(parsed->scheme());
}

Result<std::string> canonicalize_userinfo(std::string_view value) {
  // What the URL standard's "set the username/password" does to the value.
  return percent_encode(strip_tab_newline(value), EncodeSet::Userinfo);
}

// `opaque`: the URL's scheme is known and not special, so the host is an
// opaque host rather than a domain.
Result<std::string> canonicalize_hostname(std::string_view value, bool opaque) {
  if (value.empty()) return std::string();
  std::string host = strip_tab_newline(value);
  // As the hostname state does: the host ends where a path, query or
  // fragment would begin, and a port is not allowed here.
  const std::string_view terminators = opaque ? "/?#" : "/?#\\";
  host = host.substr(0, std::min(host.find_first_of(terminators), host.size()));
  bool in_brackets = false;
  for (char c : host) {
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    if (c == ':' && !in_brackets) return type_error("invalid hostname '" + std::string(value) + "'");
  }
  if (host.empty()) {
    if (opaque) return std::string();
    return type_error("invalid hostname '" + std::string(value) + "'");
  }
  auto parsed = parse_host(host, opaque);
  if (!parsed) return type_error("invalid hostname '" + std::string(value) + "'");
  return *parsed;
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c != '[' && c != ']' && c != ':' && !std::isxdigit(static_cast<unsigned char>(c))) {
      return type_error("invalid IPv6 hostname '" + std::string(value) + "'");
    }
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

Result<std::string> canonicalize_port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  const std::string port = strip_tab_newline(value);
  std::size_t i = 0;
  unsigned long number = 0;
  // With a state override the port state stops at the first non-digit.
  while (i < port.size() && is_ascii_digit(static_cast<unsigned char>(port[i]))) {
    number = number * 10 + static_cast<unsigned long>(port[i] - '0');
    if (number > 65535) return type_error("port out of range '" + std::string(value) + "'");
    ++i;
  }
  if (i == 0) return type_error("invalid port '" + std::string(value) + "'");
  if (!protocol.empty()) {
    auto def = default_port(protocol);
    if (def && *def == number) return std::string();
  }
  return std::to_string(number);
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  // A leading "/-" keeps a relative piece of path from being read as a dot
  // segment or losing its first character; it is cut off again below.
  const std::string modified = (leading_slash ? "" : "/-") + std::string(value);
  Url dummy = Url::new_record();
  dummy.clear_path();
  if (!dummy.basic_parse(modified, StateOverride::PathStart)) {
    return type_error("invalid pathname '" + std::string(value) + "'");
  }
  std::string result = dummy.pathname();
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = Url::new_record();
  dummy.clear_path(true);
  if (!dummy.basic_parse(value, StateOverride::OpaquePath)) {
    return type_error("invalid pathname '" + std::string(value) + "'");
  }
  return dummy.pathname();
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = Url::new_record();
  if (!dummy.basic_parse(value, StateOverride::Query)) return type_error("invalid search '" + std::string(value) + "'");
  return std::string(dummy.query());
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = Url::new_record();
  if (!dummy.basic_parse(value, StateOverride::Fragment))
    return type_error("invalid hash '" + std::string(value) + "'");
  return std::string(dummy.fragment());
}

// ---------------------------------------------------------------------------
// Processing a URLPatternInit

enum class InitType { Pattern, Url };

std::string strip_prefix(std::string_view s, char c) { return std::string(!s.empty() && s[0] == c ? s.substr(1) : s); }

std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::Pattern ? escape_pattern_string(input) : std::string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

bool is_opaque_host_protocol(std::string_view protocol) { return !protocol.empty() && !is_special_scheme(protocol); }

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  if (type == InitType::Url) {
    result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
        result.search = result.hash = std::string();
  }
  std::optional<Url> base;
  if (init.base_url) {
    base = Url::parse(*init.base_url);
    if (!base) return type_error("invalid base URL '" + *init.base_url + "'");
    const bool has_protocol = init.protocol.has_value(), has_hostname = init.hostname.has_value(),
               has_port = init.port.has_value(), has_pathname = init.pathname.has_value(),
               has_search = init.search.has_value(), has_username = init.username.has_value();
    if (!has_protocol) result.protocol = process_base_url_string(base->scheme(), type);
    if (type != InitType::Pattern && !has_protocol && !has_hostname && !has_port && !has_username) {
      result.username = process_base_url_string(base->username(), type);
    }
    if (type != InitType::Pattern && !has_protocol && !has_hostname && !has_port && !has_username && !init.password) {
      result.password = process_base_url_string(base->password(), type);
    }
    if (!has_protocol && !has_hostname) result.hostname = process_base_url_string(base->hostname(), type);
    if (!has_protocol && !has_hostname && !has_port) {
      result.port = base->port() ? std::to_string(*base->port()) : std::string();
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(base->pathname(), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
      result.search = process_base_url_string(base->query(), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search && !init.hash) {
      result.hash = process_base_url_string(base->fragment(), type);
    }
  }
  const bool pattern = type == InitType::Pattern;
  if (init.protocol) {
    std::string stripped = *init.protocol;
    if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
    if (pattern) {
      result.protocol = stripped;
    } else {
      auto r = canonicalize_protocol(stripped);
      if (!r) return r.error();
      result.protocol = *r;
    }
  }
  auto apply = [&](const std::optional<std::string>& in, std::optional<std::string>& out,
                   auto&& canonicalize) -> Result<void> {
    if (!in) return {};
    if (pattern) {
      out = *in;
      return {};
    }
    auto r = canonicalize(*in);
    if (!r) return r.error();
    out = std::move(*r);
    return {};
  };
  const std::string protocol_value = result.protocol.value_or("");
  if (auto r = apply(init.username, result.username, canonicalize_userinfo); !r) return r.error();
  if (auto r = apply(init.password, result.password, canonicalize_userinfo); !r) return r.error();
  if (auto r =
          apply(init.hostname, result.hostname,
                [&](std::string_view v) { return canonicalize_hostname(v, is_opaque_host_protocol(protocol_value)); });
      !r) {
    return r.error();
  }
  if (auto r = apply(init.port, result.port, [&](std::string_view v) { return canonicalize_port(v, protocol_value); });
      !r) {
    return r.error();
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      std::string base_path = process_base_url_string(base->pathname(), type);
      auto slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (pattern) {
      result.pathname = pathname;
    } else {
      auto r = (protocol_value.empty() || is_special_scheme(protocol_value)) ? canonicalize_pathname(pathname)
                                                                             : canonicalize_opaque_pathname(pathname);
      if (!r) return r.error();
      result.pathname = *r;
    }
  }
  if (init.search) {
    std::string stripped = strip_prefix(*init.search, '?');
    if (pattern) {
      result.search = stripped;
    } else {
      auto r = canonicalize_search(stripped);
      if (!r) return r.error();
      result.search = *r;
    }
  }
  if (init.hash) {
    std::string stripped = strip_prefix(*init.hash, '#');
    if (pattern) {
      result.hash = stripped;
    } else {
      auto r = canonicalize_hash(stripped);
      if (!r) return r.error();
      result.hash = *r;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Constructor string parser

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input) : input_(base::decode_utf8(input)) {}

  Result<UrlPatternInit> parse() {
    tokens_ = *tokenize(input_, Policy::Lenient);
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::Authority) {
          rewind_and_set_state(State::Hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::Open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      switch (state_) {
        case State::Init:
          if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
          break;
        case State::Protocol:
          if (is_protocol_suffix()) {
            if (auto r = compute_protocol_matches_special_scheme(); !r) return r.error();
            State next = State::Pathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next = State::Authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next = State::Authority;
            }
            change_state(next, skip);
          }
          break;
        case State::Authority:
          if (is_identity_terminator()) {
            rewind_and_set_state(State::Username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::Hostname);
          }
          break;
        case State::Username:
          if (is_password_prefix()) {
            change_state(State::Password, 1);
          } else if (is_identity_terminator()) {
            change_state(State::Hostname, 1);
          }
          break;
        case State::Password:
          if (is_identity_terminator()) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          if (is_special_char("[")) {
            ++ipv6_depth_;
          } else if (is_special_char("]")) {
            --ipv6_depth_;
          } else if (is_special_char(":") && ipv6_depth_ == 0) {
            change_state(State::Port, 1);
          } else if (is_pathname_start()) {
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Port:
          if (is_pathname_start()) {
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Pathname:
          if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Hash:
        case State::Done: break;
      }
      index_ += increment_;
    }
    if (result_.hostname && !result_.port) result_.port = "";
    return result_;
  }

 private:
  enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::Protocol: return &result_.protocol;
      case State::Username: return &result_.username;
      case State::Password: return &result_.password;
      case State::Hostname: return &result_.hostname;
      case State::Port: return &result_.port;
      case State::Pathname: return &result_.pathname;
      case State::Search: return &result_.search;
      case State::Hash: return &result_.hash;
      default: return nullptr;
    }
  }

  void change_state(State next, std::size_t skip) {
    if (auto* f = field(state_)) *f = make_component_string();
    if (state_ != State::Init && next != State::Done) {
      const bool before_host = state_ == State::Protocol || state_ == State::Authority || state_ == State::Username ||
                               state_ == State::Password;
      const bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
      if (before_host &&
          (next == State::Port || next == State::Pathname || next == State::Search || next == State::Hash) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (before_path && (next == State::Search || next == State::Hash) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_path || state_ == State::Pathname) && next == State::Hash && !result_.search) result_.search = "";
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }

  const Token& safe_token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }

  bool is_non_special_pattern_char(std::size_t i, std::string_view value) const {
    const Token& t = safe_token(i);
    if (t.value != value) return false;
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
  }
  bool is_special_char(std::string_view value) const { return is_non_special_pattern_char(index_, value); }
  bool is_protocol_suffix() const { return is_special_char(":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(index_ + 1, "/") && is_non_special_pattern_char(index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_special_char("@"); }
  bool is_password_prefix() const { return is_special_char(":"); }
  bool is_pathname_start() const { return is_special_char("/"); }
  bool is_hash_prefix() const { return is_special_char("#"); }
  bool is_search_prefix() const {
    if (is_special_char("?")) return true;
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const Token& previous = safe_token(index_ - 1);
    return !(previous.type == TokenType::Name || previous.type == TokenType::Regexp ||
             previous.type == TokenType::Close || previous.type == TokenType::Asterisk);
  }

  std::string make_component_string() const {
    const std::size_t end = tokens_[std::min(index_, tokens_.size() - 1)].index;
    const std::size_t start = safe_token(component_start_).index;
    return utf8_substr(input_, start, std::max(start, end));
  }

  Result<void> compute_protocol_matches_special_scheme() {
    auto component = compile_component(make_component_string(), canonicalize_protocol, kDefaultOptions);
    if (!component) return component.error();
    for (auto scheme : kSpecialSchemes) {
      if (component->match(scheme, nullptr)) {
        protocol_matches_special_scheme_ = true;
        break;
      }
    }
    return {};
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0, index_ = 0, increment_ = 1;
  int group_depth_ = 0, ipv6_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::Init;
};

bool hostname_is_ipv6(std::string_view h) {
  if (h.size() < 2) return false;
  return h[0] == '[' || ((h[0] == '{' || h[0] == '\\') && h[1] == '[');
}

std::array<std::string, UrlPattern::kComponentCount> url_values(const Url& u) {
  return {std::string(u.scheme()),
          std::string(u.username()),
          std::string(u.password()),
          u.hostname(),
          u.port() ? std::to_string(*u.port()) : std::string(),
          u.pathname(),
          std::string(u.query()),
          std::string(u.fragment())};
}

}  // namespace

// ---------------------------------------------------------------------------

const std::optional<std::string>* UrlPatternComponentResult::group(std::string_view name) const {
  for (const auto& [key, value] : groups) {
    if (key == name) return &value;
  }
  return nullptr;
}

bool UrlPattern::CompiledComponent::match(std::string_view input, UrlPatternComponentResult* result) const {
  switch (kind) {
    case Kind::Wildcard:
      if (has_line_break(input)) break;  // '.' stops at line breaks; let the regular expression say
      if (result) {
        result->input = std::string(input);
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
      if (i + 1 < captures.size() && captures[i + 1].matched()) {
        const auto& cap = captures[i + 1];
        value = base::encode_utf8(std::u32string_view(subject).substr(static_cast<std::size_t>(cap.begin),
                                                                        static_cast<std::size_t>(cap.end - cap.begin)));
      }
      result->groups.emplace_back(group_names[i], std::move(value));
    }
  }
  return true;
}

UrlPattern::UrlPattern(Components components) : components_(std::move(components)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

Result<UrlPattern> UrlPattern::create(std::string_view pattern, std::optional<std::string_view> base_url,
                                      const UrlPatternOptions& options) {
  auto init = ConstructorStringParser(pattern).parse();
  if (!init) return init.error();
  if (!base_url && !init->protocol) {
    return type_error("relative URL pattern '" + std::string(pattern) + "' needs a base URL");
  }
  if (base_url) init->base_url = std::string(*base_url);
  return create(*init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, const UrlPatternOptions& options) {
  auto processed = process_init(init, InitType::Pattern);
  if (!processed) return processed.error();
  UrlPatternInit& p = *processed;
  for (auto* f : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash}) {
    if (!*f) *f = "*";
  }
  if (is_special_scheme(*p.protocol)) {
    auto def = default_port(*p.protocol);
    if (def && *p.port == std::to_string(*def)) p.port = "";
  }
  Components c;
  auto compile_into = [&](Component which, const std::string& input, const Encoder& encoder,
                          const PatternOptions& opts) -> Result<void> {
    auto r = compile_component(input, encoder, opts);
    if (!r) return Error{"invalid URL pattern: " + r.error().message};
    c[which] = std::move(*r);
    return {};
  };
  if (auto r = compile_into(Protocol, *p.protocol, canonicalize_protocol, kDefaultOptions); !r) return r.error();
  // A hostname is an opaque host only under a fixed scheme that is not special.
  const bool opaque_host =
      c[Protocol].kind == CompiledComponent::Kind::Exact && is_opaque_host_protocol(c[Protocol].exact);
  if (auto r = compile_into(Username, *p.username, canonicalize_userinfo, kDefaultOptions); !r) return r.error();
  if (auto r = compile_into(Password, *p.password, canonicalize_userinfo, kDefaultOptions); !r) return r.error();
  Encoder hostname_encoder =
      hostname_is_ipv6(*p.hostname)
          ? Encoder(canonicalize_ipv6_hostname)
          : Encoder([opaque_host](std::string_view v) { return canonicalize_hostname(v, opaque_host); });
  if (auto r = compile_into(Hostname, *p.hostname, hostname_encoder, kHostnameOptions); !r) return r.error();
  // Fixed text keeps a default port here: "443*" must not lose its "443".
  if (auto r = compile_into(
          Port, *p.port, [](std::string_view v) { return canonicalize_port(v, ""); }, kDefaultOptions);
      !r) {
    return r.error();
  }
  PatternOptions compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  bool special = false;
  for (auto scheme : kSpecialSchemes) special = special || c[Protocol].match(scheme, nullptr);
  if (special) {
    PatternOptions path_options = kPathnameOptions;
    path_options.ignore_case = options.ignore_case;
    if (auto r = compile_into(Pathname, *p.pathname, canonicalize_pathname, path_options); !r) return r.error();
  } else {
    if (auto r = compile_into(Pathname, *p.pathname, canonicalize_opaque_pathname, compile_options); !r)
      return r.error();
  }
  if (auto r = compile_into(Search, *p.search, canonicalize_search, compile_options); !r) return r.error();
  if (auto r = compile_into(Hash, *p.hash, canonicalize_hash, compile_options); !r) return r.error();
  return UrlPattern(std::move(c));
}

bool UrlPattern::has_regexp_groups() const {
  return std::any_of(components_.begin(), components_.end(), [](const auto& c) { return c.has_regexp_groups; });
}

bool UrlPattern::match_values(const std::array<std::string, kComponentCount>& values, UrlPatternResult* result) const {
  UrlPatternComponentResult* outs[kComponentCount] = {};
  if (result) {
    UrlPatternComponentResult* all[kComponentCount] = {&result->protocol, &result->username, &result->password,
                                                       &result->hostname, &result->port,     &result->pathname,
                                                       &result->search,   &result->hash};
    std::copy(std::begin(all), std::end(all), std::begin(outs));
  }
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    if (!components_[i].match(values[i], outs[i])) return false;
  }
  return true;
}

bool UrlPattern::test(const Url& url) const { return match_values(url_values(url), nullptr); }

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  UrlPatternResult result;
  result.inputs.emplace_back(url.href());
  if (!match_values(url_values(url), &result)) return std::nullopt;
  return result;
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInput& input,
                                                         std::optional<std::string_view> base_url) const {
  UrlPatternResult result;
  result.inputs.push_back(input);
  std::array<std::string, kComponentCount> values;
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    if (base_url) return type_error("a base URL cannot be given with a dictionary input");
    auto processed = process_init(*init, InitType::Url);
    if (!processed) return std::optional<UrlPatternResult>();
    const UrlPatternInit& p = *processed;
    values = {*p.protocol, *p.username, *p.password, *p.hostname, *p.port, *p.pathname, *p.search, *p.hash};
  } else {
    std::optional<Url> base;
    if (base_url) {
      base = Url::parse(*base_url);
      if (!base) return std::optional<UrlPatternResult>();
      result.inputs.emplace_back(std::string(*base_url));
    }
    auto url = Url::parse(std::get<std::string>(input), base ? &*base : nullptr);
    if (!url) return std::optional<UrlPatternResult>();
    values = url_values(*url);
  }
  if (!match_values(values, &result)) return std::optional<UrlPatternResult>();
  return std::optional<UrlPatternResult>(std::move(result));
}

Result<bool> UrlPattern::test(const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  auto r = exec(input, base_url);
  if (!r) return r.error();
  return r->has_value();
}

}  // namespace vorlena::web
