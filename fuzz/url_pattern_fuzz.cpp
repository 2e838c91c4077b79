// Feeds URL patterns arbitrary bytes: the text before the first newline is a
// constructor string (also tried as a bare regular expression), the rest a URL
// to match. Beyond the sanitizers it checks that test() and exec() agree and
// that a compiled pattern accepts its own normalised pattern strings back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "web/ecma_regex.h"
#include "web/url.h"
#include "web/url_pattern/url_pattern.h"

using vorlena::web::EcmaRegex;
using vorlena::web::Url;
using vorlena::web::UrlPattern;
using vorlena::web::UrlPatternInit;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Four dot-separated runs of decimal digits: what the host parser writes for
// an IPv4 address.
bool holds_ipv4_address(std::string_view text) {
  int runs = 0;
  bool in_digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!in_digits) ++runs;
      in_digits = true;
    } else if (c == '.' && in_digits && runs < 4) {
      in_digits = false;
    } else {
      if (runs == 4 && in_digits) return true;
      runs = 0;
      in_digits = false;
    }
  }
  return runs == 4 && in_digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  const std::string_view source = text.substr(0, newline);
  const std::string_view subject = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

  const auto code_points = vorlena::base::decode_utf8(source);
  for (bool ignore_case : {false, true}) {
    auto regex = EcmaRegex::compile(code_points, ignore_case);
    if (regex) (void)regex->exec(vorlena::base::decode_utf8(subject));
  }

  auto pattern = UrlPattern::create(source);
  if (!pattern) return 0;
  // The normalised component strings compile again.
  UrlPatternInit init;
  init.protocol = pattern->protocol();
  init.username = pattern->username();
  init.password = pattern->password();
  init.hostname = pattern->hostname();
  init.port = pattern->port();
  init.pathname = pattern->pathname();
  init.search = pattern->search();
  init.hash = pattern->hash();
  // Except where the standard's pattern string does not come back as itself:
  // - a hostname of a lone "[": it is left unescaped, and the IPv6 test needs
  //   two code points, so "\\[" does not come back as itself;
  // - a hostname with a fixed piece the host parser read as an IPv4 address:
  //   each piece is canonicalised on its own ("211" becomes "0.0.0.211"), so
  //   the pieces joined need not be a valid hostname ("0xs{}?211*" gives
  //   "0xs0.0.0.211*"). Such a hostname is left out; the rest is checked.
  if (init.hostname == "[") return 0;
  if (holds_ipv4_address(*init.hostname)) init.hostname.reset();
  check(UrlPattern::create(init).ok());

  if (const auto url = Url::parse(subject)) {
    check(pattern->test(*url) == pattern->exec(*url).has_value());
    auto as_string = pattern->test(std::string(subject));
    check(as_string.ok() && *as_string == pattern->test(*url));
  }
  return 0;
}
