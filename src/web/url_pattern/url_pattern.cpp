// The URL pattern object: compiled from a constructor string or a dictionary, matched by test() and exec().
#include "web/url_pattern/url_pattern.h"

#include <algorithm>

#include "web/url.h"
#include "web/url_pattern/canonicalize.h"
#include "web/url_pattern/component.h"
#include "web/url_pattern/constructor_parser.h"
#include "web/url_pattern/process_init.h"
#include "web/url_pattern/shared.h"

namespace vorlena::web {

namespace {

// Compiles a pattern into eight components and matches URLs against them. A constructor string is
// first parsed to a dictionary, so both ways of creating a pattern meet in the second create(),
// which completes the members and compiles them one by one. The protocol comes first, because its
// compiled form decides how hostname and pathname are encoded. For matching, a URL or a dictionary
// is reduced to eight strings that match_values compares in turn. The arrays involved all follow
// the order of the Component enum and must change together with it.
bool hostname_is_ipv6(std::string_view h) {
  if (h.size() < 2) return false;
  // The bracket may also be escaped or open a brace group, as in "{[::1]}".
  return h[0] == '[' || ((h[0] == '{' || h[0] == '\\') && h[1] == '[');
}

// Listed in Component order, since match_values pairs values and components by position. A URL
// without a port gives an empty string.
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
  // A null pointer means there is no group of that name; a pointer to an empty optional means the
  // group exists but took no part in the match. The pointer refers into groups and is valid only
  // as long as that vector is unchanged.
  for (const auto& [key, value] : groups) {
    if (key == name) return &value;
  }
  return nullptr;
}

UrlPattern::UrlPattern(Components components) : components_(std::move(components)) {}
// Declaring the moves leaves the class without copy operations, so a pattern can be moved but not
// copied.
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

Result<UrlPattern> UrlPattern::create(std::string_view pattern, std::optional<std::string_view> base_url,
                                      const UrlPatternOptions& options) {
  auto init = parse_constructor_string(pattern);
  if (!init) return init.error();
  if (!base_url && !init->protocol) {
    return type_error("relative URL pattern '" + std::string(pattern) + "' needs a base URL");
  }
  // The base travels inside the dictionary, so process_init does the inheriting for both forms of
  // create().
  if (base_url) init->base_url = std::string(*base_url);
  return create(*init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, const UrlPatternOptions& options) {
  auto processed = process_init(init, InitType::Pattern);
  if (!processed) return processed.error();
  UrlPatternInit& p = *processed;
  // Absent members match anything, while empty ones stay empty and match only an empty component.
  // After this loop each of the eight can be dereferenced.
  for (auto* f : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash}) {
    if (!*f) *f = "*";
  }
  // The test is on the pattern text, so it applies to a plain "https" but not to "http{s}?". A
  // port of "443" under "https" becomes empty, because url_values yields an empty string for a URL
  // without a port.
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
  // Chosen from the whole pattern in advance, since the encoder is handed only the pieces of fixed
  // text between groups and cannot tell from those that the host is bracketed.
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
  // Case is ignored only in pathname, search and hash; the components compiled above keep the
  // default options whatever the caller asked for.
  PatternOptions compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  bool special = false;
  // Tries the compiled protocol on each special scheme, so "http{s}?" and "*" count as special
  // although their text names no single scheme. This needs the protocol compiled already.
  for (auto scheme : kSpecialSchemes) special = special || c[Protocol].match(scheme, nullptr);
  if (special) {
    // Under a special scheme the slash delimits segments and serves as a group's prefix; otherwise
    // the pathname is one opaque text without either.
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
  // Without a result the entries stay null and the components match without reporting groups.
  UrlPatternComponentResult* outs[kComponentCount] = {};
  if (result) {
    UrlPatternComponentResult* all[kComponentCount] = {&result->protocol, &result->username, &result->password,
                                                       &result->hostname, &result->port,     &result->pathname,
                                                       &result->search,   &result->hash};
    std::copy(std::begin(all), std::end(all), std::begin(outs));
  }
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    // Stops at the first mismatch, leaving earlier components filled in, so callers must discard
    // the result when this returns false.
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

// The outer Result carries only misuse of the arguments. An input that cannot be processed or
// parsed gives an empty optional, the same as one that does not match.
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
    // Every member is present because process_init starts an input with empty strings.
    values = {*p.protocol, *p.username, *p.password, *p.hostname, *p.port, *p.pathname, *p.search, *p.hash};
  } else {
    std::optional<Url> base;
    if (base_url) {
      base = Url::parse(*base_url);
      if (!base) return std::optional<UrlPatternResult>();
      // The base is recorded only once it has parsed, after the input itself.
      result.inputs.emplace_back(std::string(*base_url));
    }
    auto url = Url::parse(std::get<std::string>(input), base ? &*base : nullptr);
    if (!url) return std::optional<UrlPatternResult>();
    values = url_values(*url);
  }
  if (!match_values(values, &result)) return std::optional<UrlPatternResult>();
  return std::optional<UrlPatternResult>(std::move(result));
}

// Goes through exec and keeps only whether there was a match, so the error for a dictionary given
// with a base URL is the same in both.
Result<bool> UrlPattern::test(const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  auto r = exec(input, base_url);
  if (!r) return r.error();
  return r->has_value();
}

}  // namespace vorlena::web
