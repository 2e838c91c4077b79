// A URL parser after the WHATWG URL standard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlena::url {

enum class HostKind {
  None,    // the URL has no host (null)
  Empty,   // the empty host (file:///x, special schemes never)
  Domain,  // a domain, ASCII after IDNA processing
  Ipv4,
  Ipv6,
  Opaque,  // an opaque host of a non-special URL
};

// A parsed URL record. Accessors return the WHATWG API forms (as on a
// JavaScript URL object) unless said otherwise.
class Url {
 public:
  // Parses `input` against an optional base; nothing when the input is not a
  // valid URL (the standard's "failure").
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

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

}  // namespace vorlena::url
