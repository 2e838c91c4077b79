// A URL parser after the WHATWG URL standard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlena::web {

enum class HostKind {
  None,    // the URL has no host (null)
  Empty,   // the empty host (file:///x, special schemes never)
  Domain,  // a domain, ASCII after IDNA processing
  Ipv4,
  Ipv6,
  Opaque,  // an opaque host of a non-special URL
};

// Where the basic URL parser starts when it changes one part of an existing
// URL (the standard's "state override"), as the URL setters and the URL
// Pattern canonicalisation use it.
enum class StateOverride {
  SchemeStart,
  Host,
  Hostname,
  Port,
  PathStart,
  OpaquePath,
  Query,
  Fragment,
};

// A parsed URL record. Accessors return the WHATWG API forms (as on a
// JavaScript URL object) unless said otherwise.
class Url {
 public:
  // Parses `input` against an optional base; nothing when the input is not a
  // valid URL (the standard's "failure"). Input that is not valid UTF-8 is
  // read with U+FFFD in place of each invalid sequence.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // A new URL record: empty scheme, no host, empty path; only useful as the
  // starting point of basic_parse().
  static Url new_record();

  const std::string& href() const { return href_; }  // the serialisation
  std::string_view scheme() const;                   // "https" (no colon)
  std::string protocol() const;                      // "https:"
  std::string_view username() const;
  std::string_view password() const;
  std::string host() const;      // serialised host, plus ":port" when the port is not the default
  std::string hostname() const;  // serialised host alone ("[::1]" for IPv6)
  HostKind host_kind() const { return host_kind_; }
  std::optional<std::uint16_t> port() const { return port_; }  // absent when default or none
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"
  std::string origin() const;  // ASCII serialisation of the origin; "null" when opaque
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const;
  bool has_query() const { return query_begin_ != std::string::npos; }        // "?" present, even if empty
  bool has_fragment() const { return fragment_begin_ != std::string::npos; }  // "#" present, even if empty
  std::string_view query() const;                                             // without "?"; empty when absent
  std::string_view fragment() const;                                          // without "#"; empty when absent

  // Runs the basic URL parser over `input` with `state` as the state
  // override, changing this URL in place. On failure (false) the URL is left
  // exactly as it was. The input is not trimmed of leading and trailing
  // spaces, as the standard prescribes for a state override; tabs and
  // newlines are removed. From Query and Fragment the query or fragment is
  // replaced, as the URL setters and URL pattern canonicalisation, which
  // empty it first, expect. PathStart fails on a URL with an opaque path and
  // OpaquePath on one without.
  bool basic_parse(std::string_view input, StateOverride state);

  // The URL API's username and password setters: the value is
  // percent-encoded with the userinfo set. They do nothing (false) when the
  // URL cannot have credentials (no host, the empty host, or "file").
  bool set_username(std::string_view value);
  bool set_password(std::string_view value);
  // Sets the path to the empty list, or (`opaque`) to the empty opaque path,
  // before a basic_parse() from PathStart or OpaquePath.
  void clear_path(bool opaque = false);

  // True when a relative reference from `base` to this URL exists: the base
  // has a hierarchical path and both share scheme, host and port (the port
  // after default elision, so "https://a:443" and "https://a" share it).
  bool has_relative_reference_from(const Url& base) const;

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  friend class UrlParser;
  std::string href_;
  // Offsets into href_ of each component, filled by the parser.
  std::size_t scheme_end_ = 0, username_begin_ = 0, username_end_ = 0, password_begin_ = 0, password_end_ = 0,
              host_begin_ = 0, host_end_ = 0, path_begin_ = 0, query_begin_ = std::string::npos,
              fragment_begin_ = std::string::npos;
  HostKind host_kind_ = HostKind::None;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
};

// The default port of a special scheme ("http" -> 80), or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// True for the special schemes: ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);

// The host parser: a host string (percent-encoded, Unicode allowed) to its
// serialisation ("example.com", "xn--nxasmq6b.com", "192.168.0.1", "[::1]",
// or for `opaque` hosts of non-special URLs their percent-encoded form).
// Nothing on failure. `kind`, when given, receives the host's kind.
std::optional<std::string> parse_host(std::string_view input, bool opaque = false, HostKind* kind = nullptr);

// Domain to ASCII (UTS #46 nontransitional processing with the URL
// standard's flags; `be_strict` adds the STD3 rules and the DNS length
// limits). Nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// The percent-encode sets of the URL standard, and UTF-8 percent-encoding
// of a whole string with one of them.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component, FormUrlencoded };
std::string percent_encode(std::string_view input, EncodeSet set);

}  // namespace vorlena::web
