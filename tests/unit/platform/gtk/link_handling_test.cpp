/*
 * Checks, for one address at a time, whether the engine loads it, another program gets it or
 * nobody does, and which scheme is reported for it.
 */
#include "platform/gtk/browser/link_handling.h"

#include <gtest/gtest.h>

namespace vorlena::platform::gtk {
namespace {

TEST(LinkTarget, HandsOutOnlyWhatTheEngineCannotLoadAndNeverScriptsInlineDocumentsOrFiles) {
  // Stands in for the schemes the application serves itself. "desk" goes to the engine because of
  // this answer; "zoommtg", unknown here, goes to another program.
  const auto registered = [](std::string_view scheme) { return scheme == "desk" || scheme == "ipc"; };
  const struct {
    const char* url;
    LinkHandling handling;
    const char* scheme;
  } cases[] = {
      {"mailto:someone@example.com", LinkHandling::OtherProgram, "mailto"},
      {"tel:+34600000000", LinkHandling::OtherProgram, "tel"},
      {"MAILTO:Someone@Example.com", LinkHandling::OtherProgram, "mailto"},
      {"zoommtg://zoom.us/join?confno=1", LinkHandling::OtherProgram, "zoommtg"},
      {"https://app.vorlena.com/inbox", LinkHandling::Engine, "https"},
      {"about:blank", LinkHandling::Engine, "about"},
      {"desk://localhost/index.html", LinkHandling::Engine, "desk"},
      {"javascript:alert(1)", LinkHandling::Nobody, "javascript"},
      {"data:text/html,<p>x", LinkHandling::Engine, "data"},      // the engine's own rules, never another program
      {"file:///etc/passwd", LinkHandling::Engine, "file"},      // likewise
      {"not a url", LinkHandling::Nobody, ""},
  };
  for (const auto& c : cases) {
    const LinkTarget target = link_target(c.url, registered);
    EXPECT_EQ(target.handling, c.handling) << c.url;
    // The scheme comes back in lower case, so "MAILTO:" and "mailto:" are the same, and is empty
    // when the address does not parse.
    EXPECT_EQ(target.scheme, c.scheme) << c.url;
  }
}

}  // namespace
}  // namespace vorlena::platform::gtk
