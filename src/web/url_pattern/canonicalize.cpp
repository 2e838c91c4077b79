// Canonicalisation of component text, as the URL parser would store it.
#include "web/url_pattern/canonicalize.h"

#include <algorithm>
#include <cctype>

#include "base/utf8.h"
#include "web/url.h"
#include "web/url_pattern/shared.h"

namespace vorlena::web {

namespace {

std::string strip_tab_newline(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  // Invalid UTF-8 becomes U+FFFD, as it would in a JavaScript string.
  return is_ascii(out) ? out : base::encode_utf8(base::decode_utf8(out));
}

}  // namespace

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

bool is_opaque_host_protocol(std::string_view protocol) { return !protocol.empty() && !is_special_scheme(protocol); }

}  // namespace vorlena::web
