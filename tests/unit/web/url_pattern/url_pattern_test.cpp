/*
 * Runs UrlPattern against the shared web-platform-tests data and against hand-written cases. For
 * the suite, the JSON file is loaded once, and each entry's index becomes a parameterised test
 * that builds the pattern, compares its eight component strings, then compares test() and exec()
 * with the listed match. Helpers translate between JSON and the UrlPattern types and work out the
 * expectations that an entry leaves unstated. The remaining tests cover matching against parsed
 * Url objects, resolution against a base, case folding, error messages and the recompiling of
 * normalised patterns.
 */
#include "web/url_pattern/url_pattern.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "web/ecma_regex.h"
#include "web/url.h"

namespace vorlena::web {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------------------
// The web-platform-tests suite (urlpatterntestdata.json), run case by case
// the way its JavaScript harness runs it.

// JavaScript hands URLPattern USVStrings: a lone surrogate arrives as U+FFFD.
// The JSON reader rejects lone surrogates, so they are replaced in the text.
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, char lo, char hi) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 2])));
    char e = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 3])));
    return d == 'd' && e >= lo && e <= hi;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (surrogate_at(i, '8', 'b')) {
      // A high surrogate directly followed by a low one is a valid pair, so all 12 characters are
      // copied unchanged.
      if (surrogate_at(i + 6, 'c', 'f')) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\ufffd";
        i += 6;
      }
      continue;
    }
    // A low surrogate reached here has no high one before it, since the branch above consumes
    // complete pairs.
    if (surrogate_at(i, 'c', 'f')) {
      out += "\\ufffd";
      i += 6;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

const json& suite() {
  // Parsed on the first call and kept, so references into the data stay valid for the whole run. A
  // file that cannot be opened gives an empty array instead of a parse exception, and IsReadable
  // then reports it.
  static const json data = [] {
    std::ifstream in(DESK_WPT_DIR "/urlpatterntestdata.json");
    std::stringstream buffer;
    buffer << in.rdbuf();
    return in ? json::parse(replace_lone_surrogates(buffer.str())) : json::array();
  }();
  return data;
}

// The names double as JSON keys in the suite and as selectors for component_pattern and
// component_result.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

UrlPatternInit to_init(const json& j) {
  UrlPatternInit init;
  // An absent key leaves the member unset, which is different from an empty string: unset can be
  // inherited or become a wildcard, while "" is an explicit value.
  auto take = [&](const char* key, std::optional<std::string>& out) {
    if (j.contains(key)) out = j[key].get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

// new URLPattern(...args) with JavaScript's overload resolution.
Result<UrlPattern> construct(const json& args) {
  UrlPatternOptions options;
  if (args.empty()) return UrlPattern::create(UrlPatternInit{}, options);
  const json& input = args[0];
  std::optional<std::string> base;
  // The second argument is a base URL if it is a string. Otherwise, as the last of two, it is the
  // options dictionary. For example, ["/x", {"ignoreCase": true}] sets the option and leaves base
  // empty.
  if (args.size() >= 2) {
    if (args[1].is_string()) {
      base = args[1].get<std::string>();
    } else if (args.size() == 3) {
      base = "[object Object]";  // (input, baseURL, options) converts the dictionary to a string
    } else {
      options.ignore_case = args[1].value("ignoreCase", false);
    }
  }
  if (args.size() == 3 && args[2].is_object()) options.ignore_case = args[2].value("ignoreCase", false);
  if (input.is_string()) return UrlPattern::create(input.get<std::string>(), base, options);
  // Only string inputs may have a separate base URL; a dictionary carries its own in baseURL.
  if (base) return Error{"a base URL cannot be given with a dictionary"};
  return UrlPattern::create(to_init(input), options);
}

// Any name not tested for falls through to the hash, so callers must pass one of kComponents.
const std::string& component_pattern(const UrlPattern& p, const std::string& c) {
  if (c == "protocol") return p.protocol();
  if (c == "username") return p.username();
  if (c == "password") return p.password();
  if (c == "hostname") return p.hostname();
  if (c == "port") return p.port();
  if (c == "pathname") return p.pathname();
  if (c == "search") return p.search();
  return p.hash();
}

const UrlPatternComponentResult& component_result(const UrlPatternResult& r, const std::string& c) {
  if (c == "protocol") return r.protocol;
  if (c == "username") return r.username;
  if (c == "password") return r.password;
  if (c == "hostname") return r.hostname;
  if (c == "port") return r.port;
  if (c == "pathname") return r.pathname;
  if (c == "search") return r.search;
  return r.hash;
}

bool in_list(const json& entry, const char* key, const std::string& c) {
  if (!entry.contains(key)) return false;
  for (const auto& v : entry[key]) {
    if (v == c) return true;
  }
  return false;
}

// The pattern string the harness expects when the case does not list one.
std::string default_expected_pattern(const json& entry, const std::string& c) {
  const json& args = entry["pattern"];
  // The order of these checks matters. An explicitly empty component wins, then a non-empty value
  // from the dictionary, then the wildcard forced by an earlier component, then the base URL, and
  // finally "*".
  if (in_list(entry, "exactly_empty_components", c)) return "";
  if (!args.empty() && args[0].is_object() && args[0].contains(c) && !args[0][c].get<std::string>().empty()) {
    return args[0][c];
  }
  static const std::map<std::string, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
  if (!args.empty() && args[0].is_object()) {
    for (const auto& earlier : kEarlier.at(c)) {
      if (args[0].contains(earlier)) return "*";
    }
  }
  std::optional<std::string> base_text;
  if (!args.empty() && args[0].is_object() && args[0].contains("baseURL")) {
    base_text = args[0]["baseURL"];
  } else if (args.size() > 1 && args[1].is_string()) {
    base_text = args[1];
  }
  // Credentials are never inherited from a base URL, so they fall through to "*".
  if (base_text && c != "username" && c != "password") {
    auto base = Url::parse(*base_text);
    // This marker ends up in the comparison of pattern strings, where it shows up in the failure
    // message.
    if (!base) return "<unparsable base URL>";
    if (c == "protocol") return std::string(base->scheme());
    if (c == "hostname") return base->hostname();
    if (c == "port") return base->port() ? std::to_string(*base->port()) : "";
    if (c == "pathname") return base->pathname();
    // search() includes the leading "?", which pattern strings leave out. The empty check is
    // needed because substr(1) on an empty string throws; the hash and its "#" work the same way.
    if (c == "search") return base->search().empty() ? "" : base->search().substr(1);
    if (c == "hash") return base->hash().empty() ? "" : base->hash().substr(1);
  }
  return "*";
}

UrlPatternInput to_input(const json& j) {
  if (j.is_string()) return j.get<std::string>();
  return to_init(j);
}

// The reverse of to_input. Only members that are set are written, so the result can be compared
// directly with the inputs in the suite.
json input_to_json(const UrlPatternInput& input) {
  if (const auto* s = std::get_if<std::string>(&input)) return *s;
  const auto& init = std::get<UrlPatternInit>(input);
  json j = json::object();
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) j[key] = *v;
  };
  put("protocol", init.protocol);
  put("username", init.username);
  put("password", init.password);
  put("hostname", init.hostname);
  put("port", init.port);
  put("pathname", init.pathname);
  put("search", init.search);
  put("hash", init.hash);
  put("baseURL", init.base_url);
  return j;
}

json groups_to_json(const UrlPatternComponentResult& r) {
  json j = json::object();
  // A group that took no part in the match becomes JSON null, which keeps it distinct from one
  // that matched the empty string.
  for (const auto& [name, value] : r.groups) j[name] = value ? json(*value) : json(nullptr);
  return j;
}

// Cases of the suite this implementation fails on purpose, by index, with why.
const std::map<std::size_t, std::string>& known_failures() {
  // While this map is empty no case is skipped. Keys are positions in the JSON array, so inserting
  // or removing suite entries shifts them.
  static const std::map<std::size_t, std::string> kFailures = {};
  return kFailures;
}

// The parameter is an index into suite(), not the entry itself, which keeps test registration and
// naming simple.
class UrlPatternWpt : public ::testing::TestWithParam<std::size_t> {};

TEST(UrlPatternWptSuite, IsReadable) {
  ASSERT_TRUE(suite().is_array());
  // Without this check a missing data file would give zero parameterised cases and the run would
  // pass unnoticed. The threshold also catches a truncated suite.
  EXPECT_GT(suite().size(), 300u) << "urlpatterntestdata.json not found under " DESK_WPT_DIR;
}

TEST_P(UrlPatternWpt, Case) {
  const std::size_t index = GetParam();
  const json& entry = suite()[index];
  // Attaches the index and the full entry to every failure below, since the assertions alone do
  // not say which case was running.
  SCOPED_TRACE("case " + std::to_string(index) + ": " + entry.dump());
  if (auto it = known_failures().find(index); it != known_failures().end()) GTEST_SKIP() << it->second;

  auto pattern = construct(entry["pattern"]);
  // An expected constructor error ends the case, as there is no pattern to examine further.
  if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
    EXPECT_FALSE(pattern.ok()) << "constructor accepted the pattern";
    return;
  }
  ASSERT_TRUE(pattern.ok()) << "constructor failed: " << pattern.error().message;

  const json expected_obj = entry.value("expected_obj", json::object());
  for (const std::string c : kComponents) {
    std::string expected =
        expected_obj.contains(c) ? expected_obj[c].get<std::string>() : default_expected_pattern(entry, c);
    EXPECT_EQ(component_pattern(*pattern, c), expected) << "pattern property " << c;
  }

  const json inputs = entry.value("inputs", json::array());
  // An entry without inputs is matched against an empty dictionary, not against an empty string.
  UrlPatternInput input = inputs.empty() ? UrlPatternInput(UrlPatternInit{}) : to_input(inputs[0]);
  std::optional<std::string> base;
  if (inputs.size() > 1) base = inputs[1].get<std::string>();

  const json& expected_match = entry["expected_match"];
  // Here "error" means the call itself must fail. That differs from null, which means the call
  // succeeds and finds no match.
  if (expected_match == "error") {
    EXPECT_FALSE(pattern->test(input, base).ok());
    EXPECT_FALSE(pattern->exec(input, base).ok());
    return;
  }
  auto tested = pattern->test(input, base);
  ASSERT_TRUE(tested.ok()) << tested.error().message;
  // test() must agree with exec(): true exactly when the entry lists a match object.
  EXPECT_EQ(*tested, !expected_match.is_null()) << "test() result";

  auto executed = pattern->exec(input, base);
  ASSERT_TRUE(executed.ok()) << executed.error().message;
  if (expected_match.is_null()) {
    EXPECT_FALSE(executed->has_value()) << "exec() matched";
    return;
  }
  ASSERT_TRUE(executed->has_value()) << "exec() did not match";
  // The first dereference opens the Result, the second the optional match; both were asserted
  // above.
  const UrlPatternResult& result = **executed;

  // Entries list the inputs again only when they differ from those passed in.
  json expected_inputs = expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
  json actual_inputs = json::array();
  for (const auto& i : result.inputs) actual_inputs.push_back(input_to_json(i));
  EXPECT_EQ(actual_inputs, expected_inputs) << "exec() inputs";

  for (const std::string c : kComponents) {
    json expected_component;
    if (expected_match.contains(c)) {
      expected_component = expected_match[c];
    } else {
      // A component the entry omits is expected to have matched the empty string. A default "*"
      // pattern captures that as group "0" with the value "", whereas an exactly empty pattern has
      // no wildcard and so no groups.
      expected_component = {{"input", ""}, {"groups", json::object()}};
      if (!in_list(entry, "exactly_empty_components", c)) expected_component["groups"]["0"] = "";
    }
    const auto& actual = component_result(result, c);
    EXPECT_EQ(actual.input, expected_component["input"].get<std::string>()) << "exec() input of " << c;
    EXPECT_EQ(groups_to_json(actual), expected_component["groups"]) << "exec() groups of " << c;
  }
}

// ---------------------------------------------------------------------------
// The API as the shell uses it: patterns compiled once, matched against the
// parsed page URL.

Url parse(std::string_view text) {
  // ASSERT_TRUE cannot be used in a function that returns a value, so a bad URL is recorded as a
  // failure and about:blank is returned to let the test go on.
  auto u = Url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return u ? std::move(*u) : *Url::parse("about:blank");
}

// Each row goes through both overloads, the parsed Url and the string, which must agree. A pattern
// string that ends at the path leaves search and hash open, which is why the first row matches
// despite "?y#z".
TEST(UrlPattern, MatchesParsedUrlsLikeUrlStrings) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  const Case cases[] = {
      {"https://*.example.com/app/*", "https://api.example.com/app/x?y#z", true},
      {"https://*.example.com/app/*", "https://example.com/app/x", false},  // needs a subdomain
      {"https://*.example.com/app/*", "https://api.example.com.evil.net/app/x", false},
      {"https://*.example.com/app/*", "https://evil.net/?https://a.example.com/app/", false},
      {"https://*.example.com/app/*", "http://api.example.com/app/x", false},
      {"https://example.com/app/*", "https://example.com:443/app/", true},  // default port
      {"https://example.com/app/*", "https://example.com:8443/app/", false},
      {"https://example.com:8443/*", "https://example.com:8443/", true},
      {"https://example.com/users/:id(\\d+)", "https://example.com/users/42", true},
      {"https://example.com/users/:id(\\d+)", "https://example.com/users/4a", false},
      {"https://example.com/a/%E2%82%AC", "https://example.com/a/\xE2\x82\xAC", true},  // canonicalised alike
      {"https://[\\:\\:1]:*/*", "https://[0:0::1]:9000/x", true},                       // ":" is escaped in patterns
      {"https://user:*@example.com/*", "https://user:pw@example.com/", true},
      {"https://user:*@example.com/*", "https://other:pw@example.com/", false},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::create(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().message;
    // The Url overload yields a plain answer because parsing is already done; the string overload
    // returns a Result that has to be checked before it is read.
    EXPECT_EQ(pattern->test(parse(c.url)), c.matches) << c.pattern << " vs " << c.url;
    auto via_string = pattern->test(std::string(c.url));
    ASSERT_TRUE(via_string.ok());
    EXPECT_EQ(*via_string, c.matches) << c.pattern << " vs " << c.url << " as a string";
  }
}

TEST(UrlPattern, ExecOfAParsedUrlGivesNamedGroups) {
  auto pattern = UrlPattern::create("https://:tenant.example.com/users/:id(\\d+)/*");
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  auto result = pattern->exec(parse("https://acme.example.com/users/42/profile/edit"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result->hostname.group("tenant"), "acme");
  EXPECT_EQ(*result->pathname.group("id"), "42");
  // Unnamed wildcards are numbered from 0 within their own component, and the named :id does not
  // use up a number.
  EXPECT_EQ(*result->pathname.group("0"), "profile/edit");
  // group() returns a pointer, null for an unknown name, so the dereferences above rely on the
  // group existing.
  EXPECT_EQ(result->pathname.group("nope"), nullptr);
  EXPECT_EQ(std::get<std::string>(result->inputs.at(0)), "https://acme.example.com/users/42/profile/edit");
}

TEST(UrlPattern, RelativePatternsResolveAgainstTheBase) {
  auto pattern = UrlPattern::create("/app/*", "https://example.com/ignored/path");
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  // The pattern has no scheme or host of its own, so both come from the base. Its leading slash
  // replaces the base's whole path, and "/ignored/path" has no effect.
  EXPECT_EQ(pattern->protocol(), "https");
  EXPECT_EQ(pattern->hostname(), "example.com");
  EXPECT_TRUE(pattern->test(parse("https://example.com/app/1")));
  EXPECT_FALSE(pattern->test(parse("https://example.org/app/1")));
  EXPECT_FALSE(UrlPattern::create("/app/*").ok());  // relative without a base
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHashOnly) {
  auto pattern = UrlPattern::create("https://example.com/App/x?Q=1#Top", std::nullopt, {.ignore_case = true});
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  // The URL parser lower-cases the host by itself, so only the path, search and hash here depend
  // on ignore_case.
  EXPECT_TRUE(pattern->test(parse("https://EXAMPLE.com/app/x?q=1#top")));
  auto sensitive = UrlPattern::create("https://example.com/App/*");
  ASSERT_TRUE(sensitive.ok());
  EXPECT_FALSE(sensitive->test(parse("https://example.com/app/x")));
}

TEST(UrlPattern, ConstructionErrorsSayWhatIsWrong) {
  // says is a fragment that the message must contain, so the rest of the wording may change
  // without breaking the test.
  struct Case {
    const char* pattern;
    const char* says;
  };
  const Case cases[] = {
      {"https://example.com/(\\m)", "Invalid regular expression"},
      {"https://example.com/:id/:id", "duplicate group name"},
      {"https://example.com/(a", "unbalanced"},
      {"https://example.com:99999/", "port"},
      {"https://exa mple.com/", "hostname"},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::create(c.pattern);
    ASSERT_FALSE(pattern.ok()) << c.pattern;
    EXPECT_NE(pattern.error().message.find(c.says), std::string::npos) << pattern.error().message;
  }
}

// Text that the URL parser drops (tabs and line breaks) leaves nothing of a
// fixed part behind. The pattern string must then read as if it had never been
// there: an empty fixed part between a named group and a wildcard once turned
// ":id\t*?" into ":id*?", which does not compile.
TEST(UrlPattern, TextTheUrlParserDropsLeavesAPatternStringThatCompilesAgain) {
  struct Case {
    const char* pathname;
    const char* normalised;
    const char* matches;
  };
  const Case cases[] = {
      {"/:id\t*?", "{/:id}(.*)?", "/abc/def"}, {"/:id\n*", "{/:id}(.*)", "/abc/def"},
      {"/:id\r\n*?", "{/:id}(.*)?", "/abc"},   {"/*\t*", "/*(.*)", "/a/b"},
      {"/x\t/:id", "/x/:id", "/x/7"},
  };
  for (const auto& c : cases) {
    UrlPatternInit init;
    init.pathname = c.pathname;
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern.ok()) << c.pathname << ": " << pattern.error().message;
    EXPECT_EQ(pattern->pathname(), c.normalised) << c.pathname;
    // Feeds the normalised pathname back in. It must compile, normalise to itself and match the
    // same URL. For "/:id\t*?" that means "{/:id}(.*)?" comes out unchanged, the braces keeping
    // the named group apart from the wildcard after it.
    UrlPatternInit again;
    again.pathname = pattern->pathname();
    auto reparsed = UrlPattern::create(again);
    ASSERT_TRUE(reparsed.ok()) << pattern->pathname() << ": " << reparsed.error().message;
    EXPECT_EQ(reparsed->pathname(), pattern->pathname());
    const std::string url = std::string("https://example.com") + c.matches;
    EXPECT_TRUE(*pattern->test(url)) << c.pathname << " against " << url;
    EXPECT_TRUE(*reparsed->test(url)) << pattern->pathname() << " against " << url;
  }
  // The fuzzer's input, a constructor string.
  auto found = UrlPattern::create(":@%=Ah%@%=h:hptt8\t*?\x7fp");
  ASSERT_TRUE(found.ok()) << found.error().message;
  // Only the pathname is compiled again here; the other components are left unset.
  UrlPatternInit components;
  components.pathname = found->pathname();
  EXPECT_TRUE(UrlPattern::create(components).ok()) << found->pathname();
}

// The hostname's fixed pieces are canonicalised one at a time, as the
// standard asks: a piece that reads as a number becomes an IPv4 address, and
// the pieces joined can be a hostname that does not parse on its own. Found
// by the URL pattern fuzz target, whose round-trip check leaves such
// hostnames out.
TEST(UrlPattern, HostnamePiecesAreCanonicalisedOneAtATime) {
  UrlPatternInit init;
  init.hostname = "0xs{}?211*";
  auto pattern = UrlPattern::create(init);
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  EXPECT_EQ(pattern->hostname(), "0xs0.0.0.211*");
  // The wildcard takes the final "x". It also makes the last label "211x", which is not numeric,
  // so the URL parser accepts the host as a domain.
  EXPECT_TRUE(*pattern->test(std::string("https://0xs0.0.0.211x/")));
  UrlPatternInit again;
  again.hostname = pattern->hostname();
  EXPECT_FALSE(UrlPattern::create(again).ok());
}

TEST(UrlPattern, InputsThatAreNotUrlsDoNotMatch) {
  auto pattern = UrlPattern::create("https://example.com/*");
  ASSERT_TRUE(pattern.ok());
  // Text that does not parse as a URL, or comes with a bad base, is an ordinary non-match: the
  // Result is ok and holds false. Only the wrong combination of arguments at the end is an error.
  auto not_url = pattern->test(std::string("not a url"));
  ASSERT_TRUE(not_url.ok());
  EXPECT_FALSE(*not_url);
  auto bad_base = pattern->test(std::string("/x"), "also not a url");
  ASSERT_TRUE(bad_base.ok());
  EXPECT_FALSE(*bad_base);
  UrlPatternInit init;
  init.pathname = "/x";
  EXPECT_FALSE(pattern->test(init, "https://example.com").ok());  // a dictionary and a base URL
}

// The range excludes its end, so it covers each valid index. Tests are named by that index, for
// example case12, the same number that known_failures() uses as its key.
INSTANTIATE_TEST_SUITE_P(Suite, UrlPatternWpt, ::testing::Range<std::size_t>(0, suite().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return "case" + std::to_string(param.param);
                         });
// With no suite data the range is empty, which GoogleTest would otherwise report as a failure of
// its own; IsReadable gives the clearer message.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlPatternWpt);

}  // namespace
}  // namespace vorlena::web
