/*
 * Checks that top_level_navigation_allowed refuses an address just when a URL parser would read
 * its scheme as file, and lets the rest through, the empty address included.
 */
#include "engine/window_rules/navigation_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlena::engine {
namespace {

TEST(NavigationRule, NoTopLevelNavigationToAFileUrl) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://app.vorlena.com/login", true},
      {"http://desk.localhost/", true},
      {"desk://localhost/index.html", true},
      {"about:blank", true},
      {"data:text/html,x", true},
      {"filesystem:https://app.vorlena.com/temporary/x", true},
      {"files://x", true},
      {"https://example.com/file:///etc/passwd", true},
      {"", true},
      {"file:///C:/Users/me/Documents/report.pdf", false},
      {"file:///home/me/report.pdf", false},
      {"FILE:///etc/passwd", false},
      {"file://server/share/x", false},
      {"file:", false},
      {"  \001file:///x", false},
      {"fi\tle:///x", false},
      {"fi\r\nle:///x", false},
      {"file:%zz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(top_level_navigation_allowed(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace vorlena::engine
