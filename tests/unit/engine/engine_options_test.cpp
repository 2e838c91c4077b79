/*
 * Checks how browser arguments are put together from two optional inputs, a window's own arguments
 * and a proxy. The window's arguments win outright; otherwise the defaults apply and an accepted
 * proxy is appended. A proxy that is not accepted makes the whole call an error instead of being
 * dropped.
 */
#include "engine/engine_options.h"

#include <gtest/gtest.h>

namespace vorlena::shell {
namespace {

constexpr const char* kDefaults =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

TEST(BrowserArgumentsTest, MainWindowGetsExactlyTheDefaults) {
  auto arguments = browser_arguments(std::nullopt, std::nullopt);
  ASSERT_TRUE(arguments.ok());
  EXPECT_EQ(*arguments, kDefaults);
}

TEST(BrowserArgumentsTest, WindowArgumentsReplaceEverythingEvenTheProxy) {
  auto arguments = browser_arguments("--lang=de", ProxyEndpoint{"http", "proxy", 8080});
  ASSERT_TRUE(arguments.ok());
  EXPECT_EQ(*arguments, "--lang=de");

  // Empty text still counts as given, unlike nullopt, so it removes the defaults too.
  auto empty = browser_arguments("", std::nullopt);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
}

TEST(BrowserArgumentsTest, ProxyIsAppendedOrRefused) {
  struct Case {
    ProxyEndpoint proxy;
    const char* expected;  // nullptr: refused
  };
  // A missing port becomes 80 for http but is refused for socks5. Expected texts begin with a
  // space because they are joined directly to the defaults.
  const Case cases[] = {
      {{"http", "proxy.example", 3128}, " --proxy-server=http://proxy.example:3128"},
      {{"http", "proxy.example", std::nullopt}, " --proxy-server=http://proxy.example:80"},
      {{"socks5", "127.0.0.1", 1080}, " --proxy-server=socks5://127.0.0.1:1080"},
      {{"socks5", "[::1]", 9050}, " --proxy-server=socks5://[::1]:9050"},
      {{"socks5", "host", std::nullopt}, nullptr},
      {{"https", "proxy.example", 443}, nullptr},
      {{"socks4", "proxy.example", 1080}, nullptr},
      {{"HTTP", "proxy.example", 80}, nullptr},  // a parsed URL's scheme is lower case already
      {{"http", "", 80}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy.scheme + "://" + c.proxy.host);
    auto arguments = browser_arguments(std::nullopt, c.proxy);
    if (c.expected == nullptr) {
      ASSERT_FALSE(arguments.ok());
      EXPECT_EQ(arguments.error().message, "Invalid proxy url");
    } else {
      ASSERT_TRUE(arguments.ok());
      EXPECT_EQ(*arguments, std::string(kDefaults) + c.expected);
    }
  }
}

}  // namespace
}  // namespace vorlena::shell
