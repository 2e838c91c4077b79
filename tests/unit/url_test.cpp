#include "shell/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace vorlena::url {
namespace {

using nlohmann::json;

json load_wpt(const char* name) {
  std::ifstream in(std::string(DESK_WPT_DIR) + "/" + name);
  if (!in) return json();
  return json::parse(in);
}

std::string port_text(const Url& u) { return u.port() ? std::to_string(*u.port()) : std::string(); }

// Every case of the web-platform-tests URL suite: the parse result, the href
// and each component, and that a parsed href parses to itself again.
TEST(UrlWpt, ParsesEveryCaseOfTheSuite) {
  const json cases = load_wpt("urltestdata.json");
  ASSERT_TRUE(cases.is_array()) << "missing " DESK_WPT_DIR "/urltestdata.json";
  int checked = 0;
  for (const json& c : cases) {
    if (!c.is_object()) continue;  // a comment line
    const std::string input = c["input"];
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
}

}  // namespace
}  // namespace vorlena::url
