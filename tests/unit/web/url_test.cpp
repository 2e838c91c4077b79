#include "web/url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

namespace vorlena::web {
namespace {

using nlohmann::json;

json load_wpt(const char* name) {
  std::ifstream in(std::string(DESK_WPT_DIR) + "/" + name);
  if (!in) return json();
  return json::parse(in);
}

std::string port_text(const Url& u) { return u.port() ? std::to_string(*u.port()) : std::string(); }

// Cases of the suite's snapshot that the current URL Standard turns into
// failures: a host with a label that begins with "xn--" (in any case) always
// goes through UTS #46 ToASCII, even when it is all ASCII.
struct NowAFailure {
  std::string_view input;
  std::string_view reason;
};
constexpr NowAFailure kNowFailures[] = {
    {"http://a.b.c.xn--pokxncvks", "the label decodes to U+3253 U+32CE ..., which IDNA maps: not valid in a label"},
    {"http://10.0.0.xn--pokxncvks", "the label decodes to U+3253 U+32CE ..., which IDNA maps: not valid in a label"},
    {"http://a.b.c.XN--pokxncvks", "the same label with its prefix in upper case"},
    {"http://a.b.c.Xn--pokxncvks", "the same label with its prefix in mixed case"},
    {"http://10.0.0.XN--pokxncvks", "the same label with its prefix in upper case"},
    {"http://10.0.0.xN--pokxncvks", "the same label with its prefix in mixed case"},
    {"file://xn--/p", "\"xn--\" decodes to an empty label"},
    {"https://xn--/", "\"xn--\" decodes to an empty label"},
};

// Every case of the web-platform-tests URL suite: the parse result, the href
// and each component, and that a parsed href parses to itself again.
TEST(UrlWpt, ParsesEveryCaseOfTheSuite) {
  const json cases = load_wpt("urltestdata.json");
  ASSERT_TRUE(cases.is_array()) << "missing " DESK_WPT_DIR "/urltestdata.json";
  int checked = 0;
  std::set<std::string_view> overridden;
  for (const json& c : cases) {
    if (!c.is_object()) continue;  // a comment line
    const std::string input = c["input"];
    const auto now_a_failure = std::find_if(std::begin(kNowFailures), std::end(kNowFailures),
                                            [&](const NowAFailure& f) { return f.input == input; });
    if (now_a_failure != std::end(kNowFailures) && c["base"].is_null()) {
      overridden.insert(now_a_failure->input);
      const auto url = Url::parse(input);
      EXPECT_FALSE(url) << input << " (" << now_a_failure->reason << ") parsed as " << url->href();
      continue;
    }
    std::optional<Url> base;
    if (!c["base"].is_null()) {
      base = Url::parse(c["base"].get<std::string>());
      ASSERT_TRUE(base) << "base of " << input;
    }
    SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(input) << " base "
                                    << (base ? base->href() : "(none)"));
    const auto url = Url::parse(input, base ? &*base : nullptr);
    ++checked;
    if (c.value("failure", false)) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      continue;
    }
    EXPECT_TRUE(url);
    if (!url) continue;
    EXPECT_EQ(url->href(), c["href"]);
    EXPECT_EQ(url->protocol(), c["protocol"]);
    EXPECT_EQ(url->username(), c["username"].get<std::string>());
    EXPECT_EQ(url->password(), c["password"].get<std::string>());
    EXPECT_EQ(url->host(), c["host"]);
    EXPECT_EQ(url->hostname(), c["hostname"]);
    EXPECT_EQ(port_text(*url), c["port"]);
    EXPECT_EQ(url->pathname(), c["pathname"]);
    EXPECT_EQ(url->search(), c["search"]);
    EXPECT_EQ(url->hash(), c["hash"]);
    if (c.contains("origin")) {
      EXPECT_EQ(url->origin(), c["origin"]);
    }
    const auto again = Url::parse(url->href());
    EXPECT_TRUE(again) << url->href();
    if (again) {
      EXPECT_EQ(again->href(), url->href());
    }
  }
  EXPECT_GT(checked, 800);
  // An override that matches no case of the suite is stale.
  for (const auto& f : kNowFailures) EXPECT_TRUE(overridden.contains(f.input)) << f.input;
}

// Hosts with a label that begins with "xn--": all ASCII, but each such label
// must decode to a valid Unicode label, as in a browser.
TEST(Url, ChecksEveryPunycodeLabelOfAHost) {
  struct Case {
    std::string host;
    std::optional<std::string_view> hostname;  // nothing: not a URL
  } cases[] = {
      // Valid: kept, lower-cased.
      {"xn--tda", "xn--tda"},                                  // ü
      {"XN--TDA.example", "xn--tda.example"},                  // the prefix in any case
      {"a.xN--bcher-kva.example", "a.xn--bcher-kva.example"},  // bücher
      {"xn--zca.de", "xn--zca.de"},                            // ß stays (nontransitional)
      {"xn--ls8h", "xn--ls8h"},                                // U+1F4A9
      {"xn--ngba799q", "xn--ngba799q"},                        // ZWNJ between dual-joining Arabic letters
      {"xn--11b6iy14e", "xn--11b6iy14e"},                      // ZWJ after a Devanagari virama
      {"xn--4db.com", "xn--4db.com"},                          // a Hebrew label beside a Latin one
      {"axn--b.example", "axn--b.example"},                    // "xn--" inside a label is no prefix
      // Not Punycode, or not a label once decoded.
      {"xn--", std::nullopt},                 // decodes to nothing
      {"xn--a", std::nullopt},                // decodes to U+0080, disallowed
      {"xn--ASCII-", std::nullopt},           // decodes to ASCII only
      {"xn--zzzzzzzzzzzzzzz", std::nullopt},  // overflows
      {"xn--bcher-k!a", std::nullopt},        // "!" is no Punycode digit
      {"xn--\xC3\xBC", std::nullopt},         // a Punycode label holding a non-ASCII character
      {"xn%2D%2Da", std::nullopt},            // "xn--a" percent-encoded
      // Disallowed or mapped code points, normalisation, marks.
      {"xn--zn7c", std::nullopt},       // U+FFFD
      {"xn--cher-fna", std::nullopt},   // Ü is mapped to ü, so not valid in a decoded label
      {"xn--pokxncvks", std::nullopt},  // circled numbers and squared symbols, all mapped
      {"xn--e-xbb", std::nullopt},      // e + U+0301 is not in NFC
      {"xn--a-wbb", std::nullopt},      // begins with a combining mark
      // Joiners out of context.
      {"xn--ab-m1t", std::nullopt},  // ZWJ between Latin letters
      {"xn--ab-j1t", std::nullopt},  // ZWNJ between Latin letters
      // The Bidi rule.
      {"xn--a-zhc", std::nullopt},  // Hebrew alef, then a Latin letter, in one label
      {"1.xn--4db", std::nullopt},  // in a Bidi domain no label starts with a digit
  };
  for (const auto& c : cases) {
    for (const char* scheme : {"http", "wss"}) {
      const std::string input = std::string(scheme) + "://" + c.host + "/";
      const auto url = Url::parse(input);
      if (c.hostname) {
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->hostname(), *c.hostname) << input;
        EXPECT_EQ(url->host_kind(), HostKind::Domain) << input;
      } else {
        EXPECT_FALSE(url) << input << " parsed as " << url->href();
      }
    }
    EXPECT_EQ(domain_to_ascii(c.host, false).has_value(),
              c.hostname.has_value() || c.host.find('%') != std::string::npos)
        << c.host;
  }
}

// The URL forms the shell classifies: its own origins in the Windows form
// (http://desk.localhost) and the Linux form (desk://localhost), the
// invocation scheme and remote pages.
TEST(Url, GivesHostKindPortAndOriginOfTheShellsUrlForms) {
  struct Case {
    std::string_view input;
    HostKind kind;
    std::string_view hostname;
    std::optional<std::uint16_t> port;
    std::string_view origin;
  } cases[] = {
      {"http://desk.localhost/index.html", HostKind::Domain, "desk.localhost", std::nullopt, "http://desk.localhost"},
      {"https://DESK.localhost:8080/x?y#z", HostKind::Domain, "desk.localhost", 8080, "https://desk.localhost:8080"},
      {"https://desk.localhost:443/", HostKind::Domain, "desk.localhost", std::nullopt, "https://desk.localhost"},
      {"desk://localhost/index.html", HostKind::Opaque, "localhost", std::nullopt, "null"},
      {"ipc://localhost/plugin%3Awindow%7Cset_title", HostKind::Opaque, "localhost", std::nullopt, "null"},
      {"desk://localhost:9/", HostKind::Opaque, "localhost", 9, "null"},
      {"http://127.1:80/", HostKind::Ipv4, "127.0.0.1", std::nullopt, "http://127.0.0.1"},
      {"http://[::FFFF:127.0.0.1]/", HostKind::Ipv6, "[::ffff:7f00:1]", std::nullopt, "http://[::ffff:7f00:1]"},
      {"file:///C:/x", HostKind::Empty, "", std::nullopt, "null"},
      {"sc:///x", HostKind::Empty, "", std::nullopt, "null"},
      {"data:text/html,hi", HostKind::None, "", std::nullopt, "null"},
      {"blob:https://a.example:444/uuid", HostKind::None, "", std::nullopt, "https://a.example:444"},
      {"blob:desk://localhost/uuid", HostKind::None, "", std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
    EXPECT_EQ(url->port(), c.port) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("desk"), std::nullopt);
}

TEST(Url, FindsARelativeReferenceOnlyUnderTheSameSchemeHostAndPort) {
  struct Case {
    std::string_view base, url;
    bool relative;
  } cases[] = {
      {"http://desk.localhost", "http://desk.localhost/index.html?x#y", true},
      {"http://desk.localhost", "http://DESK.localhost:80/a/b", true},  // default port elided
      {"desk://localhost", "desk://localhost/x", true},
      {"http://desk.localhost", "https://desk.localhost/", false},
      {"http://desk.localhost", "http://desk.localhost:8080/", false},
      {"http://desk.localhost", "http://localhost/", false},
      {"http://desk.localhost", "http://user@desk.localhost/", true},  // credentials are not part of it
      {"desk://localhost", "desk:/localhost/x", false},                // no host against a host
      {"data:text/plain,a", "data:text/plain,a", false},               // an opaque base has no relative form
      {"file:///C:/a", "file:///C:/b", true},
  };
  for (const auto& c : cases) {
    const auto base = Url::parse(c.base);
    const auto url = Url::parse(c.url);
    ASSERT_TRUE(base && url) << c.base << " " << c.url;
    EXPECT_EQ(url->has_relative_reference_from(*base), c.relative) << c.base << " -> " << c.url;
  }
}

TEST(Url, KeepsQueryAndFragmentPresenceApartFromTheirText) {
  const auto bare = Url::parse("https://x/p");
  const auto empty = Url::parse("https://x/p?#");
  ASSERT_TRUE(bare && empty);
  EXPECT_FALSE(bare->has_query() || bare->has_fragment());
  EXPECT_TRUE(empty->has_query() && empty->has_fragment());
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
  EXPECT_EQ(empty->href(), "https://x/p?#");
  const auto full = Url::parse("https://x/p?a=1#frag");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->query(), "a=1");
  EXPECT_EQ(full->fragment(), "frag");
}

// The basic URL parser with a state override, as the URL setters and URL
// pattern canonicalisation run it. A failure leaves the URL as it was.
TEST(UrlStateOverride, ChangesOnePartInPlace) {
  struct Case {
    std::string_view start;
    StateOverride state;
    std::string_view input;
    std::optional<std::string_view> href;  // nothing: failure
  } cases[] = {
      {"http://a:8080/p", StateOverride::SchemeStart, "https:", "https://a:8080/p"},
      {"http://a:443/p", StateOverride::SchemeStart, "https:", "https://a/p"},  // now the default port
      {"http://a/p", StateOverride::SchemeStart, "foo:", std::nullopt},         // special to non-special
      {"foo://a/p", StateOverride::SchemeStart, "http:", std::nullopt},
      {"http://u@a/p", StateOverride::SchemeStart, "file:", std::nullopt},
      {"http://a/p", StateOverride::SchemeStart, "https", std::nullopt},  // no ":"
      {"https://x/p", StateOverride::Hostname, "Example.COM", "https://example.com/p"},
      {"https://x/p", StateOverride::Hostname,
       "b\xC3\xBC"
       "cher.de",
       "https://xn--bcher-kva.de/p"},
      {"https://x/p", StateOverride::Hostname, "example.com:8080", std::nullopt},
      {"https://x/p", StateOverride::Hostname, "", std::nullopt},
      {"https://x/p", StateOverride::Hostname, "a b", std::nullopt},
      {"https://x/p", StateOverride::Hostname, "[::1]", "https://[::1]/p"},
      {"https://x/p", StateOverride::Host, "example.com:8080", "https://example.com:8080/p"},
      {"foo://x/p", StateOverride::Hostname, "\xC3\xBC", "foo://%C3%BC/p"},
      {"https://x/p", StateOverride::Port, "8080", "https://x:8080/p"},
      {"https://x:1/p", StateOverride::Port, "443", "https://x/p"},
      {"https://x/p", StateOverride::Port, "8080stuff", "https://x:8080/p"},
      {"https://x/p", StateOverride::Port, "stuff", std::nullopt},
      {"https://x/p", StateOverride::Port, "65536", std::nullopt},
      {"https://x/p?q", StateOverride::Query, "a b'#c", "https://x/p?a%20b%27%23c"},
      {"foo://x/p", StateOverride::Query, "a b'", "foo://x/p?a%20b'"},
      {"https://x/p#old", StateOverride::Fragment, "a b#`", "https://x/p#a%20b#%60"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.start);
    ASSERT_TRUE(url) << c.start;
    const std::string before = url->href();
    const bool ok = url->basic_parse(c.input, c.state);
    SCOPED_TRACE(testing::Message() << c.start << " <- " << c.input);
    EXPECT_EQ(ok, c.href.has_value());
    EXPECT_EQ(url->href(), c.href ? std::string(*c.href) : before);
  }
}

TEST(UrlStateOverride, CanonicalisesPathsOfNewAndExistingRecords) {
  auto special = Url::parse("https://x/old");
  ASSERT_TRUE(special);
  special->clear_path();
  ASSERT_TRUE(special->basic_parse("/a/./b/../c d\\e", StateOverride::PathStart));
  EXPECT_EQ(special->pathname(), "/a/c%20d/e");

  Url record = Url::new_record();
  ASSERT_TRUE(record.basic_parse("/-/a\\b/../c", StateOverride::PathStart));
  EXPECT_EQ(record.pathname(), "/-/c") << "backslash separates only in special URLs, so a\\b is one segment";

  // Found by fuzzing: a path edit on an opaque path once threw from the core.
  auto data = Url::parse("h:x");
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->basic_parse("../Baz?x#y", StateOverride::PathStart));
  EXPECT_EQ(data->href(), "h:x");
  EXPECT_FALSE(special->basic_parse("x", StateOverride::OpaquePath));

  Url opaque = Url::new_record();
  opaque.clear_path(true);
  ASSERT_TRUE(opaque.basic_parse("a b\x01", StateOverride::OpaquePath));
  EXPECT_TRUE(opaque.has_opaque_path());
  EXPECT_EQ(opaque.pathname(), "a b%01");
}

TEST(UrlSetters, PercentEncodeCredentialsAndRefuseUrlsWithoutThem) {
  auto url = Url::parse("https://x/p");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->set_username("a b:c@"));
  EXPECT_TRUE(url->set_password("p/w"));
  EXPECT_EQ(url->href(), "https://a%20b%3Ac%40:p%2Fw@x/p");
  EXPECT_EQ(url->username(), "a%20b%3Ac%40");
  EXPECT_EQ(url->password(), "p%2Fw");
  EXPECT_TRUE(url->set_username(""));
  EXPECT_EQ(url->href(), "https://:p%2Fw@x/p");
  for (std::string_view no_credentials : {"file:///x", "data:x", "sc:///x"}) {
    auto u = Url::parse(no_credentials);
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->set_username("u")) << no_credentials;
    EXPECT_EQ(u->href(), no_credentials);
  }
}

TEST(Url, HostParserAndEncodeSetsStandAlone) {
  HostKind kind = HostKind::None;
  EXPECT_EQ(parse_host("0x7f.1", false, &kind), "127.0.0.1");
  EXPECT_EQ(kind, HostKind::Ipv4);
  EXPECT_EQ(parse_host("[0:0::1]", false, &kind), "[::1]");
  EXPECT_EQ(kind, HostKind::Ipv6);
  EXPECT_EQ(parse_host("a%20b", true, &kind), "a%20b");
  EXPECT_EQ(kind, HostKind::Opaque);
  EXPECT_FALSE(parse_host("a b", true));
  EXPECT_FALSE(parse_host("a%20b", false));  // decodes to a forbidden space
  EXPECT_FALSE(parse_host("1.2.3.256"));
  EXPECT_FALSE(parse_host("[::1"));
  EXPECT_EQ(percent_encode("a b/?#\xC3\xA9", EncodeSet::Component), "a%20b%2F%3F%23%C3%A9");
  EXPECT_EQ(percent_encode("a b/?#'", EncodeSet::Path), "a%20b/%3F%23'");
  EXPECT_EQ(percent_encode("!'()~*", EncodeSet::FormUrlencoded), "%21%27%28%29%7E*");
}

}  // namespace
}  // namespace vorlena::web
