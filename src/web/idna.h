// Internationalised domain names: UTS #46 processing to ASCII, as the URL
// host parser needs it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlena::shell {

// UTS #46 ToASCII, nontransitional, with CheckHyphens off, CheckBidi and
// CheckJoiners on, and UseSTD3ASCIIRules and VerifyDnsLength set to
// `be_strict`. `domain` is UTF-8. Nothing on failure, and for an empty result.
std::optional<std::string> idna_to_ascii(std::string_view domain, bool be_strict);

// Whether domain to ASCII (not strict) is nothing but ASCII lowercasing for
// `domain`: it is ASCII and no label begins with "xn--" in any case. A
// Punycode label needs the full check even when every character is ASCII.
bool domain_needs_only_lowercasing(std::string_view domain);

// RFC 3492 Punycode over code points; nothing on overflow or bad input.
std::optional<std::u32string> punycode_decode(std::string_view input);
std::optional<std::string> punycode_encode(std::u32string_view input);

}  // namespace vorlena::shell
