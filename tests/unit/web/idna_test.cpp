#include "web/idna.h"

#include <gtest/gtest.h>

#include "web/unicode_tables.h"
#include "web/url.h"

namespace vorlena::web {
namespace {

TEST(Punycode, EncodesAndDecodesRfc3492Samples) {
  struct Case {
    std::u32string unicode;
    std::string_view encoded;
  } cases[] = {
      {U"\u00FC", "tda"},
      {U"b\u00FCcher", "bcher-kva"},
      {U"fa\u00DF", "fa-hia"},
      {U"\uAC00", "o39a"},
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"\U0001F600", "e28h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(punycode_encode(c.unicode), c.encoded);
    EXPECT_EQ(punycode_decode(c.encoded), c.unicode) << c.encoded;
  }
  EXPECT_EQ(punycode_decode("BCHER-KVA"), U"B\u00FCCHER") << "digits ignore case; basic code points keep theirs";
}

TEST(Punycode, RejectsMalformedInput) {
  for (std::string_view bad : {"a-9", "zzzzzzzzzzzzzzz", "99999999999a", "bcher-k!a", "\xC3\xBC-kva", "ab-"}) {
    const auto decoded = punycode_decode(bad);
    // "ab-" decodes to plain "ab"; everything else fails outright.
    if (bad == "ab-") {
      EXPECT_EQ(decoded, U"ab");
    } else {
      EXPECT_FALSE(decoded.has_value()) << bad;
    }
  }
}

TEST(DomainToAscii, MapsNormalisesAndEncodes) {
  struct Case {
    std::string_view domain;
    std::optional<std::string_view> ascii;
  } cases[] = {
      {"Example.COM", "example.com"},
      {"B\xC3\xBC"
       "cher.example",
       "xn--bcher-kva.example"},
      {"fa\xC3\x9F.de", "xn--fa-hia.de"},          // nontransitional: ß stays
      {"\xEF\xBC\xA5\xEF\xBC\xB8.com", "ex.com"},  // fullwidth letters
      {"a\xE3\x80\x82"
       "b",
       "a.b"},  // ideographic full stop
      {"a\xC2\xAD"
       "b",
       "ab"},                                    // soft hyphen is ignored
      {"e\xCC\x81.com", "xn--9ca.com"},          // e + combining acute composes
      {"\xE1\x84\x80\xE1\x85\xA1", "xn--o39a"},  // Hangul jamo compose
      {"a\xCC\x87\xCC\xA3", "xn--rsa542l"},      // marks reordered, then composed
      {"a\xCC\xA3\xCC\x87", "xn--rsa542l"},
      {"\xE2\x91\xB4.com", "(1).com"},        // mapped to ASCII outside STD3
      {"\xEF\xB7\x90zyx.com", std::nullopt},  // U+FDD0 is disallowed
      {"\xEF\xBF\xBD", std::nullopt},         // so is U+FFFD
      {"\xCC\x81"
       "a.com",
       std::nullopt},                                  // a label may not begin with a mark
      {"\xC2\xAD", std::nullopt},                      // empty after mapping
      {"\xC3\xBC.xn--tda", "xn--tda.xn--tda"},         // a valid Punycode label is kept
      {"\xC3\xBC.xn--ab-", std::nullopt},              // decodes to ASCII only
      {"\xC3\xBC.xn--zzzzzzzzzzzzzzz", std::nullopt},  // does not decode
      {"\xC3\xBC.xn--ls8h", "xn--tda.xn--ls8h"},       // U+1F4A9 is valid
      {"\xC3\xBC.xn--xn--tda-", std::nullopt},         // "xn--" hidden in a decoded label
      {"a\xE2\x80\x8D"
       "b.\xC3\xBC",
       std::nullopt},                                             // ZWJ not after a virama
      {"\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D", "xn--11b6iy14e"},  // ZWJ after a virama
      {"\xD8\xA8\xE2\x80\x8C\xD8\xA8", "xn--ngba799q"},           // ZWNJ between dual-joining letters
      {"a\xE2\x80\x8C"
       "b\xC3\xBC",
       std::nullopt},                   // ZWNJ between Latin letters
      {"\xD7\x90.com", "xn--4db.com"},  // right-to-left and left-to-right labels
      {"\xD7\x90"
       "1.com",
       "xn--1-zhc.com"},  // RTL label may end in a digit
      {"\xD7\x90"
       "a.com",
       std::nullopt},                // L inside an RTL label
      {"1.\xD7\x90", std::nullopt},  // a label of a Bidi domain starts with a digit
  };
  for (const auto& c : cases) {
    const auto ascii = idna_to_ascii(c.domain, false);
    if (c.ascii) {
      EXPECT_EQ(ascii, std::string(*c.ascii)) << testing::PrintToString(std::string(c.domain));
    } else {
      EXPECT_FALSE(ascii.has_value()) << testing::PrintToString(std::string(c.domain)) << " gave " << *ascii;
    }
  }
}

// Hosts whose answer changed after Unicode 15.0, the data of the build
// machine's ICU that the tables came from before: the tables must be of
// Unicode 16.0 or later, as browsers are.
TEST(DomainToAscii, FollowsUnicode16AndLater) {
  const std::string version = unicode::kUnicodeVersion;
  EXPECT_GE(std::stoi(version.substr(0, version.find('.'))), 16) << version;
  struct Case {
    std::string_view domain;
    std::optional<std::string_view> ascii;
    std::string_view before;  // the answer with Unicode 15.0
  } cases[] = {
      // U+1E9E capital sharp s maps to ß (15.1), no longer to "ss".
      {"\xE1\xBA\x9E.de", "xn--zca.de", "ss.de"},
      {"stra\xE1\xBA\x9E"
       "e.de",
       "xn--strae-oqa.de", "strasse.de"},
      // U+1C89 Cyrillic capital tje (new in 16.0) maps to its small letter U+1C8A.
      {"\xE1\xB2\x89", "xn--d4f", "failure: unassigned"},
      // Garay (new in 16.0) is written right to left: capital U+10D50 maps to
      // small U+10D70, and the Bidi rule applies to its labels.
      {"\xF0\x90\xB5\x90.com", "xn--dh0d.com", "failure: unassigned"},
      {"\xF0\x90\xB5\xB0"
       "1",
       "xn--1-go6i", "failure: unassigned"},
      {"\xF0\x90\xB5\xB0"
       "a",
       std::nullopt, "failure: unassigned"},  // L inside an RTL label
  };
  for (const auto& c : cases) {
    const auto ascii = idna_to_ascii(c.domain, false);
    if (c.ascii) {
      EXPECT_EQ(ascii, std::string(*c.ascii)) << testing::PrintToString(std::string(c.domain)) << ", was " << c.before;
    } else {
      EXPECT_FALSE(ascii.has_value()) << testing::PrintToString(std::string(c.domain)) << " gave " << *ascii;
    }
  }
  const auto url = web::Url::parse("https://\xE1\xBA\x9E.de/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->hostname(), "xn--zca.de");
}

TEST(DomainToAscii, StrictAddsStd3RulesAndDnsLengths) {
  const std::string label63(63, 'a'), label64(64, 'a');
  struct Case {
    std::string domain;
    bool lenient, strict;
  } cases[] = {
      {"example.com", true, true},
      {"example.com.", true, true},
      {"a_b.com", true, false},
      {"\xE2\x91\xB4.com", true, false},
      {"\xE2\x89\xA0.com", true, false},  // U+2260 decomposes to "=" and a mark
      {label63 + ".com", true, true},
      {label64 + ".com", true, false},
      {"a..b", true, false},
      {"\xC3\xBC" + std::string(250, 'a'), true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idna_to_ascii(c.domain, false).has_value(), c.lenient) << c.domain;
    EXPECT_EQ(idna_to_ascii(c.domain, true).has_value(), c.strict) << c.domain;
    EXPECT_EQ(web::domain_to_ascii(c.domain, true).has_value(), c.strict) << c.domain;
  }
}

}  // namespace
}  // namespace vorlena::web
