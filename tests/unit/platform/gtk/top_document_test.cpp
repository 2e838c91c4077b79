#include "platform/gtk/webkit/top_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorlena::platform::gtk {
namespace {

constexpr char kService[] = "https://app.vorlena.com/inbox";
constexpr char kTrusted[] = "https://bank.example/login";

// The URL a message is judged by: the address it reported, when taken.
std::optional<std::string> judge(const TopDocument& document, const char* reported) {
  return document.accepts(reported) ? std::optional<std::string>(reported) : std::nullopt;
}

// What the view went through before a message arrives, the address the
// message's document reported, and the URL it must be judged by (none:
// dropped). The engine's own address during a pending navigation is the
// target's; no row may come out as that unless the target's document
// committed.
struct Case {
  const char* name;
  std::function<void(TopDocument&)> before;
  const char* reported;
  std::optional<std::string> judged;
};

TEST(TopDocument, JudgesEachMessageByTheCommittedDocumentOnly) {
  const Case cases[] = {
      {"the committed document", [](TopDocument& d) { d.committed(kService); }, kService, kService},
      {"the same document after history.pushState", [](TopDocument& d) { d.committed(kService); },
       "https://app.vorlena.com/settings?tab=2", "https://app.vorlena.com/settings?tab=2"},
      {"the page posting while its navigation to another site is pending",
       [](TopDocument& d) {
         d.committed(kService);
         d.navigation_started();
       },
       kService, kService},
      {"a document of another site than the committed one: a frame's, or one that is gone",
       [](TopDocument& d) { d.committed(kService); }, kTrusted, std::nullopt},
      {"the old document's message arriving once the target has committed",
       [](TopDocument& d) {
         d.committed(kService);
         d.navigation_started();
         d.committed(kTrusted);
       },
       kService, std::nullopt},
      {"the same host on another port", [](TopDocument& d) { d.committed("http://127.0.0.1:8000/"); },
       "http://127.0.0.1:8001/", std::nullopt},
      {"the same host over another scheme", [](TopDocument& d) { d.committed("http://app.vorlena.com/"); },
       kService, std::nullopt},
      {"the local origin, whose URLs have an opaque origin",
       [](TopDocument& d) { d.committed("desk://localhost/index.html"); }, "desk://localhost/other.html",
       "desk://localhost/other.html"},
      {"before the first commit", [](TopDocument& d) { d.navigation_started(); }, kService, std::nullopt},
      {"after the web process ended",
       [](TopDocument& d) {
         d.committed(kService);
         d.process_ended();
       },
       kService, std::nullopt},
      {"an address that is no URL", [](TopDocument& d) { d.committed(kService); }, "not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    TopDocument document;
    c.before(document);
    EXPECT_EQ(judge(document, c.reported), c.judged) << c.name;
  }
}

// One view through several documents, the same addresses reported again and
// again: each verdict follows the document committed at that moment.
TEST(TopDocument, AVerdictNeverOutlivesTheDocumentItWasMadeFor) {
  TopDocument document;
  const struct {
    std::function<void(TopDocument&)> step;
    const char* reported;
    std::optional<std::string> judged;
  } steps[] = {
      {[](TopDocument& d) { d.committed(kService); }, kService, kService},
      {[](TopDocument&) {}, kService, kService},
      {[](TopDocument&) {}, kTrusted, std::nullopt},
      {[](TopDocument& d) { d.committed(kTrusted); }, kService, std::nullopt},
      {[](TopDocument&) {}, kTrusted, kTrusted},
      {[](TopDocument& d) { d.process_ended(); }, kTrusted, std::nullopt},
      {[](TopDocument& d) { d.committed(kService); }, kService, kService},
  };
  int n = 0;
  for (const auto& s : steps) {
    s.step(document);
    EXPECT_EQ(judge(document, s.reported), s.judged) << "step " << n++;
  }
}

// The relay sends its document's address only when it changed; every
// message carries the relay's token ("<name>:<count>"). Each row is one
// message (or a step of the view, with no message) in the order the host
// sees them, and the address that message must be judged by (none: dropped).
TEST(TopDocument, AMessageWithoutAnAddressIsJudgedOnlyByTheAddressItsTokenCameWith) {
  static constexpr char kA1[] = "https://app.vorlena.com/inbox";
  static constexpr char kA2[] = "https://app.vorlena.com/inbox#draft";
  static constexpr char kB[] = "https://app.vorlena.com/settings";
  struct Message {
    std::function<void(TopDocument&)> step;  // before the message, or null
    const char* relay;
    const char* reported;  // "" when the relay sent no address
    std::optional<std::string> judged;
  };
  const struct {
    const char* name;
    std::vector<Message> messages;
  } cases[] = {
      {"a document's first message, then the ones after it",
       {{nullptr, "a.1:1", kA1, kA1}, {nullptr, "a.1:1", "", kA1}, {nullptr, "a.1:1", "", kA1}}},
      {"a token the host never saw an address for",
       {{nullptr, "a.1:1", kA1, kA1}, {nullptr, "a.1:2", "", std::nullopt}, {nullptr, "b.2:1", "", std::nullopt}}},
      {"a page's fragment change, with a message of the old address still ahead of it",
       {{nullptr, "a.1:1", kA1, kA1},
        {nullptr, "a.1:2", kA2, kA2},
        {nullptr, "a.1:1", "", kA1},
        {nullptr, "a.1:2", "", kA2}}},
      {"the message that carried a new address was lost: later ones are dropped, never judged by the older address",
       {{nullptr, "a.1:1", kA1, kA1}, {nullptr, "a.1:2", "", std::nullopt}, {nullptr, "a.1:3", kA2, kA2}}},
      {"the web process ended: its documents' tokens are forgotten",
       {{nullptr, "a.1:1", kA1, kA1}, {[](TopDocument& d) { d.process_ended(); }, "a.1:1", "", std::nullopt}}},
      {"a new document commits while the old one's messages are in flight: each is judged by its own",
       {{nullptr, "a.1:1", kA1, kA1},
        {[](TopDocument& d) { d.committed(kB); }, "b.2:1", kB, kB},
        {nullptr, "a.1:1", "", kA1},
        {nullptr, "b.2:1", "", kB}}},
      {"the same token sent again with another address: the first is never used again",
       {{nullptr, "a.1:1", kA1, kA1}, {nullptr, "a.1:1", kA2, kA2}, {nullptr, "a.1:1", "", kA2}}},
      {"the oldest of more tokens than are kept is forgotten, the newest are not",
       {{nullptr, "a.1:1", kA1, kA1},
        {nullptr, "a.1:2", kA2, kA2},
        {nullptr, "a.1:3", kB, kB},
        {nullptr, "b.2:1", kA1, kA1},
        {nullptr, "b.2:2", kA2, kA2},
        {nullptr, "a.1:1", "", std::nullopt},
        {nullptr, "a.1:2", "", kA2},
        {nullptr, "b.2:2", "", kA2}}},
      {"a message without a token", {{nullptr, "", kA1, std::nullopt}, {nullptr, "", "", std::nullopt}}},
  };
  for (const auto& c : cases) {
    TopDocument document;
    document.committed(kService);
    int n = 0;
    for (const auto& m : c.messages) {
      if (m.step) m.step(document);
      const auto address = document.address_of(m.relay, m.reported);
      EXPECT_EQ(address ? std::optional<std::string>(*address) : std::nullopt, m.judged) << c.name << ", message " << n;
      ++n;
    }
  }
}

}  // namespace
}  // namespace vorlena::platform::gtk
