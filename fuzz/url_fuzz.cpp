// Feeds the URL parser arbitrary bytes: alone, against a base (the text
// before the first newline), and as each state override applied to the
// result. Beyond the sanitizers it checks that a serialised URL parses back
// to itself and that the components put together give the href.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/url.h"

using vorlena::web::StateOverride;
using vorlena::web::Url;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_url(const Url& url) {
  const auto again = Url::parse(url.href());
  check(again.has_value());
  check(again->href() == url.href());
  // The href is the components in order (credentials and the "/." that
  // keeps a path from looking like a host aside).
  const std::string& href = url.href();
  check(href.starts_with(url.protocol()));
  std::string tail = url.pathname();
  if (url.has_query()) tail += '?' + std::string(url.query());
  if (url.has_fragment()) tail += '#' + std::string(url.fragment());
  check(href.ends_with(tail));
  check(href.find(url.host()) != std::string::npos);
  (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = Url::parse(text);
  if (url) check_url(*url);

  const std::size_t newline = text.find('\n');
  if (newline != std::string_view::npos) {
    const auto base = Url::parse(text.substr(0, newline));
    if (base) {
      const auto relative = Url::parse(text.substr(newline + 1), &*base);
      if (relative) check_url(*relative);
      for (auto state :
           {StateOverride::SchemeStart, StateOverride::Host, StateOverride::Hostname, StateOverride::Port,
            StateOverride::PathStart, StateOverride::OpaquePath, StateOverride::Query, StateOverride::Fragment}) {
        Url changed = *base;
        const std::string before = changed.href();
        if (!changed.basic_parse(text.substr(newline + 1), state)) check(changed.href() == before);
      }
    }
  }
  return 0;
}
