#include "engine/custom_scheme.h"

#include <gtest/gtest.h>

namespace vorlena::engine {
namespace {

TEST(LocalhostSchemeRequests, OnlyTheExactHostOfTheSchemeIsOurs) {
  struct Case {
    const char* url;
    const char* scheme;
    bool https;
    bool ours;
  };
  const Case cases[] = {
      {"http://ipc.localhost/greet", "ipc", false, true},
      {"http://desk.localhost/", "desk", false, true},
      {"HTTP://DESK.LOCALHOST/index.html", "desk", false, true},
      {"https://ipc.localhost/greet", "ipc", true, true},
      // The other form of the setting is the network's.
      {"https://ipc.localhost/greet", "ipc", false, false},
      {"http://ipc.localhost/greet", "ipc", true, false},
      // Hosts that only begin like ours.
      {"http://desk.example.com/", "desk", false, false},
      {"http://ipc.anything.example/x", "ipc", false, false},
      {"http://ipc.localhost.example/x", "ipc", false, false},
      {"http://ipc.localhost:8080/x", "ipc", false, false},
      {"http://ipc.localhost./x", "ipc", false, false},
      {"http://ipc.localhost", "ipc", false, false},
      {"http://desk.localhost/", "ipc", false, false},
      {"http://xipc.localhost/", "ipc", false, false},
      {"", "ipc", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_localhost_scheme_request(c.url, c.scheme, c.https), c.ours) << c.url << " https " << c.https;
    // What the engine is asked for and what the handler takes are one rule.
    const std::string filter = localhost_scheme_filter(c.scheme, c.https);
    ASSERT_EQ(filter.back(), '*');
    EXPECT_EQ(is_localhost_scheme_request(filter.substr(0, filter.size() - 1) + "x", c.scheme, c.https), true);
  }
  EXPECT_EQ(localhost_scheme_filter("ipc", false), "http://ipc.localhost/*");
  EXPECT_EQ(localhost_scheme_filter("desk", true), "https://desk.localhost/*");
}

TEST(LocalhostSchemeRequests, HandlerUrlOfAHandedOverRequest) {
  struct Case {
    const char* url;
    const char* scheme;
    bool https;
    const char* handler_sees;
  };
  const Case cases[] = {
      {"http://desk.localhost/", "desk", false, "desk://localhost/"},
      {"http://ipc.localhost/plugin%3Awindow%7Cset_title", "ipc", false, "ipc://localhost/plugin%3Awindow%7Cset_title"},
      {"https://ipc.localhost/greet?x=1#f", "ipc", true, "ipc://localhost/greet?x=1#f"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(is_localhost_scheme_request(c.url, c.scheme, c.https)) << c.url;
    EXPECT_EQ(handler_url(c.url, c.scheme, c.https), c.handler_sees) << c.url;
  }
}

TEST(LocalhostSchemeRequests, HeaderLinesKeepOneFieldPerLine) {
  EXPECT_EQ(header_lines({}), "");
  EXPECT_EQ(header_lines({{"Content-Type", "text/html"}, {"Access-Control-Allow-Origin", "*"}}),
            "Content-Type: text/html\r\nAccess-Control-Allow-Origin: *");
  // A value or name with a line break or NUL cannot start a field of its own.
  EXPECT_EQ(header_lines({{"Desk-Response", "ok\r\nSet-Cookie: a=b"}, {std::string("X\nY\0", 4), "v"}}),
            "Desk-Response: ok  Set-Cookie: a=b\r\nX Y : v");
  // Bytes beyond ASCII go as they are (the layer below writes them as UTF-16).
  EXPECT_EQ(header_lines({{"Content-Disposition", "inline; filename=\"\xC3\xA9.txt\""}}),
            "Content-Disposition: inline; filename=\"\xC3\xA9.txt\"");
}

}  // namespace
}  // namespace vorlena::engine
