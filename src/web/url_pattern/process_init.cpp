// Processing a URLPatternInit: members filled from a base URL, an input's members canonicalised.
#include "web/url_pattern/process_init.h"

#include "web/url.h"
#include "web/url_pattern/canonicalize.h"
#include "web/url_pattern/generate.h"
#include "web/url_pattern/shared.h"

namespace vorlena::web {

namespace {

// Completes a partial dictionary in two steps: members are inherited from the parsed base URL,
// then the dictionary's own members are laid over them. For a pattern, the given members are
// copied without canonicalising and text from the base is escaped; for an input, each given member
// is canonicalised and the first failure is returned. The protocol is settled before the rest
// because the treatment of hostname, port and pathname depends on it.
std::string strip_prefix(std::string_view s, char c) { return std::string(!s.empty() && s[0] == c ? s.substr(1) : s); }

// Base URL text is literal, so for a pattern it is escaped; otherwise a "*" in the base's path
// would act as a wildcard.
std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::Pattern ? escape_pattern_string(input) : std::string(input);
}

// In a pattern the leading slash may be escaped or open a brace group, so "\/a" and "{/a}?" count
// as absolute too.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

}  // namespace

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  // Every component of an input starts out present, and UrlPattern::exec dereferences them without
  // a check. For a pattern, absent members stay absent so that UrlPattern::create can turn them
  // into "*".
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
    // Credentials of the base are carried over only for an input. A pattern leaves them unset, so
    // they later match anything instead of demanding the base's user.
    if (type != InitType::Pattern && !has_protocol && !has_hostname && !has_port && !has_username) {
      result.username = process_base_url_string(base->username(), type);
    }
    if (type != InitType::Pattern && !has_protocol && !has_hostname && !has_port && !has_username && !init.password) {
      result.password = process_base_url_string(base->password(), type);
    }
    if (!has_protocol && !has_hostname) result.hostname = process_base_url_string(base->hostname(), type);
    if (!has_protocol && !has_hostname && !has_port) {
      // A base without a port sets an empty string, not an absent member: a pattern then asks for
      // an empty port, where absence would become "*".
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
    // Accepts "https:" as well as "https"; a single colon is dropped.
    if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
    if (pattern) {
      result.protocol = stripped;
    } else {
      auto r = canonicalize_protocol(stripped);
      if (!r) return r.error();
      result.protocol = *r;
    }
  }
  // An absent member returns early and leaves whatever the base supplied in place.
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
  // Read only after base and dictionary have both had their say, so a dictionary without a
  // protocol is canonicalised under the base's scheme.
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
    // A relative pathname replaces everything after the last slash of the base path: "c" against
    // "/a/b" keeps "/a/" and gives "/a/c". An opaque path has no such directories, so the pathname
    // is then used as given.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      std::string base_path = process_base_url_string(base->pathname(), type);
      auto slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (pattern) {
      result.pathname = pathname;
    } else {
      // An unknown protocol is treated like a special one, so its pathname is canonicalised as an
      // ordinary path.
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

}  // namespace vorlena::web
