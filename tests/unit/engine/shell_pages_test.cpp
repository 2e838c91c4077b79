// The shell's page for a page that stopped working, as both ports build it:
// the address and every text of the caller (a translation too) show as text,
// and the Reload button carries the address itself.
#include "engine/window_rules/shell_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlena::engine {
namespace {

TEST(StoppedPage, AddressAndTextsStayText) {
  struct Case {
    const char* name;
    std::string url;
    StoppedPageTexts texts;
  };
  const Case cases[] = {
      {"plain English", "https://app.example.com/inbox?a=1&b=2", {}},
      {"attribute break-out in the address", "https://app.example.com/\"><img src=x onerror=alert(1)>", {}},
      {"markup in a translation",
       "https://app.example.com/",
       {.language = "de\"><script>x()</script>",
        .title = "<img src=x>",
        .explanation = "a <b>",
        .reload = "</button>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = stopped_page(c.url, c.texts);
    for (const char* raw : {"<img", "<b>", "</button></button>", "<script>x"}) {
      EXPECT_EQ(page.find(raw), std::string::npos) << raw << " in\n" << page;
    }
    EXPECT_EQ(page.find("<script>"), page.rfind("<script>")) << "only the page's own script";
    EXPECT_NE(page.find("<button id=\"reload\" data-address=\"" + escape_html(c.url) + "\">" +
                        escape_html(c.texts.reload) + "</button>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<p>" + escape_html(c.texts.explanation) + "</p>"), std::string::npos);
  }
}

}  // namespace
}  // namespace vorlena::engine
