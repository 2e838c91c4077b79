// Canonicalisation of component text, as the URL parser would store it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vorlena::web {

Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_userinfo(std::string_view value);
// `opaque`: the URL's scheme is known and not special, so the host is an
// opaque host rather than a domain.
Result<std::string> canonicalize_hostname(std::string_view value, bool opaque);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
// A port equal to the default port of `protocol` becomes empty.
Result<std::string> canonicalize_port(std::string_view value, std::string_view protocol);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

// Whether a hostname under `protocol` is an opaque host.
bool is_opaque_host_protocol(std::string_view protocol);

}  // namespace vorlena::web
