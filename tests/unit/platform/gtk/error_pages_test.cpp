// The shell's own pages for failed navigations and stopped pages: whatever
// an address or the engine's text holds, it shows as text and never becomes
// markup or script.
#include "platform/gtk/browser/error_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlena::platform::gtk {
namespace {

TEST(ErrorPages, InsertedTextsAreEscaped) {
  struct Case {
    const char* name;
    std::string url;
    std::string engine_text;
  };
  const Case cases[] = {
      {"markup in the address", "http://example.com/<script>alert(1)</script>", "Connection refused"},
      {"attribute break-out in the address", "http://example.com/\"><img src=x onerror=alert(1)>", ""},
      {"quote and ampersand in the address", "http://example.com/?a='b'&c=<d>", ""},
      {"markup in the engine's text", "http://example.com/", "Could not connect to <b onmouseover='x'>host</b>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& page :
         {failed_navigation_page(NavigationFailure::Other, c.url, c.engine_text), stopped_page(c.url)}) {
      for (const char* raw : {"<script>alert", "<img", "<b ", "'b'", "<d>"}) {
        EXPECT_EQ(page.find(raw), std::string::npos) << raw << " in\n" << page;
      }
    }
    EXPECT_NE(failed_navigation_page(NavigationFailure::Other, c.url, "").find(escape_html(c.url)), std::string::npos);
  }
  EXPECT_EQ(escape_html("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

TEST(ErrorPages, OnlyNetworkFailuresPromiseAnAutomaticRetry) {
  const struct {
    NavigationFailure failure;
    bool retried;
  } cases[] = {
      {NavigationFailure::ConnectionRefused, true}, {NavigationFailure::HostNotFound, true},
      {NavigationFailure::TimedOut, true},          {NavigationFailure::NetworkUnreachable, true},
      {NavigationFailure::Certificate, false},      {NavigationFailure::Other, false},
  };
  for (const auto& c : cases) {
    const std::string page = failed_navigation_page(c.failure, "http://example.com/", "");
    EXPECT_EQ(page.find("when the connection is back") != std::string::npos, c.retried) << page;
    EXPECT_NE(page.find(">Try again</button>"), std::string::npos);
  }
}

}  // namespace
}  // namespace vorlena::platform::gtk
