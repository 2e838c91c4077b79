/*
 * Checks how a command call from a web page is admitted and where it ends up. A page URL is
 * classed as local or remote, the allow and deny tables are matched against that origin and the
 * labels of the window and web view, and an admitted call goes to a command group or to the
 * application handler. The first tests take classification and name splitting alone; those on
 * AuthorityTest run whole calls. There make() must come first, since it builds the Authority from
 * a test's tables, and invoke() then sends one call and returns its reply as text. The recording
 * groups and app_calls show which calls got past the check.
 */
#include "authority/authority.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_web_view_handle.h"

namespace vorlena::authority {
namespace {

using config::CapabilitySet;
using config::CommandGrant;
using config::GrantOrigin;
using nlohmann::json;
using testing::FakeWebViewHandle;
using testing::FakeWindow;

web::Url parse(std::string_view text) {
  // A text that is not a URL is recorded as a test failure, and a default Url is returned so that
  // the caller can go on without dereferencing an empty result. ASSERT can't be used here because
  // the function returns a value.
  auto u = web::Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : web::Url();
}

constexpr auto kWindowsForm = engine::SchemeUrlForm::HttpLocalhostSubdomain;
constexpr auto kLinuxForm = engine::SchemeUrlForm::CustomSchemeLocalhost;

TEST(CallOrigin, ClassifiesPageUrlsInBothUrlForms) {
  struct Case {
    engine::SchemeUrlForm form;
    const char* page_url;
    bool local;
  };
  const Case cases[] = {
      // Windows: the shell's own origin at desk.localhost, any port or path.
      {kWindowsForm, "http://desk.localhost/", true},
      {kWindowsForm, "http://desk.localhost:8080/a/b?c", true},
      {kWindowsForm, "https://desk.localhost/index.html", true},
      {kWindowsForm, "https://desk.localhost:8443", true},
      {kWindowsForm, "http://DESK.localhost/", true},
      {kWindowsForm, "http://ipc.localhost/", true},  // another registered scheme
      {kWindowsForm, "https://app.vorlena.example/login", false},
      {kWindowsForm, "http://localhost/", false},
      {kWindowsForm, "http://asset.localhost/", false},  // not registered
      {kWindowsForm, "http://desk.localhost.example/", false},
      {kWindowsForm, "http://x.desk.localhost/", false},
      {kWindowsForm, "http://127.0.0.1/", false},
      {kWindowsForm, "ws://desk.localhost/", false},
      {kWindowsForm, "desk://localhost/", false},
      // Linux: pages reach each scheme at N://localhost.
      {kLinuxForm, "desk://localhost/", true},
      {kLinuxForm, "desk://localhost:8080/index.html", true},
      {kLinuxForm, "ipc://localhost/plugin%3Aevent%7Clisten", true},
      {kLinuxForm, "asset://localhost/x", false},
      {kLinuxForm, "desk://example/", false},
      {kLinuxForm, "desk://127.0.0.1/", false},
      {kLinuxForm, "desk:localhost", false},
      {kLinuxForm, "http://desk.localhost/", false},
      {kLinuxForm, "https://app.vorlena.example/login", false},
  };
  for (const auto& c : cases) {
    Authority::Options options;
    options.url_form = c.form;
    Authority authority(CapabilitySet{}, options);
    // Schemes are added after construction and before the first classify(). Leaving out "asset" is
    // what makes its rows remote.
    authority.schemes().add("desk");
    authority.schemes().add("ipc");
    const web::Url page = parse(c.page_url);
    const CallOrigin origin = authority.classify(page);
    EXPECT_EQ(origin.is_local(), c.local) << c.page_url;
    // A remote origin also carries the page's URL, and it must equal the one classified. The
    // pointer is checked before it is dereferenced.
    if (!origin.is_local()) {
      ASSERT_NE(origin.page_url(), nullptr);
      EXPECT_EQ(*origin.page_url(), page);
    }
  }
}

TEST(CallOrigin, PagesUnderAFrontEndUrlAreLocal) {
  for (auto form : {kWindowsForm, kLinuxForm}) {
    Authority::Options options;
    options.url_form = form;
    options.frontend_url = parse("http://localhost:1420/app/");
    Authority authority(CapabilitySet{}, options);
    // Only scheme, host and port are compared with the front-end URL; its path /app/ doesn't
    // restrict anything. Port 1421 or https therefore makes the page remote, while / and
    // /other/page stay local. The outcome is the same under both URL forms.
    EXPECT_TRUE(authority.classify(parse("http://localhost:1420/")).is_local());
    EXPECT_TRUE(authority.classify(parse("http://localhost:1420/other/page")).is_local());
    EXPECT_FALSE(authority.classify(parse("http://localhost:1421/app/")).is_local());
    EXPECT_FALSE(authority.classify(parse("https://localhost:1420/app/")).is_local());
  }
}

TEST(CommandName, SplitsAtThePluginPrefix) {
  struct Case {
    const char* name;
    bool is_group;
    const char* group;
    const char* command;
  };
  // After the prefix, the text up to the first bar is the group and the text up to the next bar is
  // the command; what follows is dropped. So "plugin:window|set_title|x" splits like
  // "plugin:window|set_title". The prefix is case-sensitive, and a name without it is kept whole
  // as the command.
  const Case cases[] = {
      {"plugin:window|set_title", true, "window", "set_title"},
      {"plugin:window", true, "window", ""},
      {"plugin:window|set_title|x", true, "window", "set_title"},
      {"plugin:|", true, "", ""},
      {"plugin:__DESK_CHANNEL__|fetch", true, "__DESK_CHANNEL__", "fetch"},
      {"Plugin:window|close", false, "", "Plugin:window|close"},
      {"greet", false, "", "greet"},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    const CommandName name = split_command_name(c.name);
    EXPECT_EQ(name.is_group, c.is_group) << c.name;
    EXPECT_EQ(name.group, c.group) << c.name;
    EXPECT_EQ(name.command, c.command) << c.name;
  }
}

// A group that records the calls it receives and accepts the commands it knows.
class RecordingGroup : public bridge::CommandGroup {
 public:
  RecordingGroup(std::string name, std::vector<std::string> known) : name_(std::move(name)), known_(std::move(known)) {}
  std::string_view name() const override { return name_; }
  bool handle(bridge::CommandCall& call) override {
    // Recorded before the command is looked up, so calls that the group turns down are seen as
    // well. The name is taken both from the call and from its request, because a test checks that
    // both hold the bare form.
    calls.push_back({call.command, call.request.command, call.grants});
    // Returns false without replying. The caller then has to produce the one reply, which the
    // dispatch test expects to be "Command close not found".
    if (std::find(known_.begin(), known_.end(), call.command) == known_.end()) return false;
    call.respond(bridge::ReplyJson{"\"" + name_ + " did " + call.command + "\""});
    return true;
  }

  struct Seen {
    std::string command;
    std::string request_command;
    std::vector<CommandGrant> grants;
  };
  std::vector<Seen> calls;

 private:
  std::string name_;
  std::vector<std::string> known_;
};

CommandGrant local_grant(std::vector<std::string> windows, std::vector<std::string> webviews = {}) {
  // A local grant has no pattern, hence the null pointer. Both label lists may be empty, but such
  // a grant matches no call, as a row of the glob test shows.
  return CommandGrant{GrantOrigin{GrantOrigin::Kind::Local, {}, nullptr}, std::move(windows), std::move(webviews), {}};
}
CommandGrant remote_grant(std::string pattern, std::vector<std::string> windows) {
  auto context = GrantOrigin::remote(pattern);
  // A pattern that doesn't compile is reported here, and the grant gets a default origin, so the
  // error is never read from a good result nor the value from a failed one.
  EXPECT_TRUE(context.ok()) << pattern << ": " << (context.ok() ? "" : context.error().message);
  return CommandGrant{context.ok() ? std::move(*context) : GrantOrigin{}, std::move(windows), {}, {}};
}
// A remote grant as a table could hold it before its pattern is compiled.
CommandGrant uncompiled_remote_grant(std::string pattern, std::vector<std::string> windows) {
  // The pattern's text is set but the pointer after it is null. Such a grant must let no page
  // through, even one that its text would match.
  return CommandGrant{GrantOrigin{GrantOrigin::Kind::Remote, std::move(pattern), nullptr}, std::move(windows), {}, {}};
}

// The fixture leaves url_form at its default, and its tests rely on this page counting as local
// under it.
constexpr const char* kLocalPage = "http://desk.localhost/index.html";
constexpr const char* kServicePage = "https://app.vorlena.example/login";

// The shell's registry with recording stand-ins for the window and channel
// groups, and an application handler that knows "known_app_command".
class AuthorityTest : public ::testing::Test {
 protected:
  // Tests with a table of cases call this once per row, which replaces the Authority and its
  // tables. The window and channel groups belong to the fixture and are added again each time, so
  // their recorded calls pile up across rows, as does app_calls.
  void make(CapabilitySet capabilities) {
    Authority::Options options;
    options.application_handler = [this](bridge::CommandCall& call) {
      app_calls.push_back(call.command);
      // Any other name returns false without a reply, which reaches the page as "Command greet not
      // found". The name is recorded first, so the test can tell this from a call refused before
      // it got here.
      if (call.command != "known_app_command") return false;
      call.respond(bridge::ReplyJson{"\"app did it\""});
      return true;
    };
    authority = std::make_unique<Authority>(std::move(capabilities), std::move(options));
    authority->schemes().add("desk");
    authority->schemes().add("ipc");
    // These names are registered but their commands don't run: a call to one ends in "Command
    // listen not found". An unregistered group gives "plugin nosuch not found" instead.
    for (const char* name : {"path", "event"}) authority->groups().add(std::make_shared<UnbuiltCommandGroup>(name));
    authority->groups().add(window);
    authority->groups().add(std::make_shared<UnbuiltCommandGroup>("menu"));
    authority->groups().add(channel);
  }

  // Invokes and returns the one reply as text: the refusal text, or "ok:" and the JSON.
  std::string invoke(const std::string& command, const char* page_url,
                     std::shared_ptr<engine::WebViewHandle> webview = testing::FakeWebViewHandle::in_window("main",
                                                                                                            "main")) {
    bridge::InvocationRequest request;
    request.command = command;
    request.page_url = std::make_shared<const web::Url>(parse(page_url));
    request.body = json::object();
    std::vector<bridge::InvocationReply> replies;
    // The callback writes to a local vector by reference, so the reply has to arrive before
    // invoke() returns. A reply sent later would be missed here and would write to a vector that
    // no longer exists.
    authority->invoke(std::move(webview), std::move(request),
                      [&](bridge::InvocationReply reply) { replies.push_back(std::move(reply)); });
    // Exactly one reply is expected, so a call answered twice fails as surely as one never
    // answered.
    EXPECT_EQ(replies.size(), 1u) << command;
    if (replies.empty()) return "<no reply>";
    // A refusal carries a JSON string, and get() gives it back without quotes. An answer keeps its
    // JSON text, so its quotes show up in the expected strings after "ok:".
    if (auto* error = std::get_if<bridge::ReplyError>(&replies[0])) return error->value.get<std::string>();
    return "ok:" + std::get<bridge::ReplyJson>(replies[0]).text;
  }

  std::shared_ptr<RecordingGroup> channel =
      std::make_shared<RecordingGroup>("__DESK_CHANNEL__", std::vector<std::string>{"fetch"});
  std::shared_ptr<RecordingGroup> window =
      std::make_shared<RecordingGroup>("window", std::vector<std::string>{"set_title"});
  std::vector<std::string> app_calls;
  std::unique_ptr<Authority> authority;
};

TEST_F(AuthorityTest, BuiltInTablesRefuseEverythingButTheChannelFetch) {
  make(CapabilitySet{});
  struct Case {
    std::string command;
    const char* page;
    std::string reply;
  };
  // With empty tables a plugin command is refused even to a local page. The exception is the
  // channel's fetch under its exact full name: with "|x" added it is refused, although it splits
  // into the same group and command. Application commands skip the tables for local pages, so an
  // unknown one reaches the handler and is "not found", while a remote page gets the ACL refusal.
  // "Plugin:" isn't the prefix, so that name counts as an application command. The empty name
  // leaves two blanks in its message.
  const Case cases[] = {
      {"plugin:window|set_title", kLocalPage, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|set_title", kServicePage, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:nosuch|x", kLocalPage, "Command plugin:nosuch|x not allowed by ACL"},
      {"plugin:__DESK_CHANNEL__|fetch", kServicePage, "ok:\"__DESK_CHANNEL__ did fetch\""},
      {"plugin:__DESK_CHANNEL__|fetch", kLocalPage, "ok:\"__DESK_CHANNEL__ did fetch\""},
      {"plugin:__DESK_CHANNEL__|other", kServicePage, "Command plugin:__DESK_CHANNEL__|other not allowed by ACL"},
      {"plugin:__DESK_CHANNEL__|fetch|x", kLocalPage, "Command plugin:__DESK_CHANNEL__|fetch|x not allowed by ACL"},
      {"plugin:window", kLocalPage, "Command plugin:window not allowed by ACL"},
      {"plugin:window|set_title|x", kServicePage, "Command plugin:window|set_title|x not allowed by ACL"},
      {"greet", kLocalPage, "Command greet not found"},
      {"greet", kServicePage, "Command greet not allowed by ACL"},
      {"", kLocalPage, "Command  not found"},
      {"Plugin:window|close", kLocalPage, "Command Plugin:window|close not found"},
      {"Plugin:window|close", kServicePage, "Command Plugin:window|close not allowed by ACL"},
      {"known_app_command", kLocalPage, "ok:\"app did it\""},
      {"known_app_command", "http://desk.localhost:8080/deep/path", "ok:\"app did it\""},
      {"known_app_command", "http://localhost/", "Command known_app_command not allowed by ACL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke(c.command, c.page), c.reply) << c.command << " from " << c.page;
  }
  // The refused window calls never reached the group, so the refusal came before dispatch.
  EXPECT_TRUE(window->calls.empty());
  // Only calls from local pages got to the handler, in the order of the table. The remote "greet"
  // is absent, and "known_app_command" appears twice, once for each of its two local pages.
  EXPECT_THAT(app_calls,
              ::testing::ElementsAre("greet", "", "Plugin:window|close", "known_app_command", "known_app_command"));
}

TEST_F(AuthorityTest, LocalGrantsMatchByWindowOrWebviewGlob) {
  struct Case {
    CommandGrant grant;
    std::string window_label;
    std::string webview_label;
    bool passes;
  };
  // A grant passes when either list matches: {"ma*"} admits window "main" whatever its web view is
  // called, and {"side*"} admits the web view "sidebar" although no window is listed. Two empty
  // lists match nothing.
  const Case cases[] = {
      {local_grant({"main"}), "main", "main", true},
      {local_grant({"ma*"}), "main", "other", true},
      {local_grant({"m?in"}), "main", "x", true},
      {local_grant({"[a-m]ain"}), "main", "x", true},
      {local_grant({"[!m]ain"}), "main", "x", false},
      {local_grant({"Main"}), "main", "main", false},  // case-sensitive
      {local_grant({"mai"}), "main", "main", false},   // whole label
      {local_grant({}, {"side*"}), "main", "sidebar", true},
      {local_grant({"other"}, {"other"}), "main", "main", false},
      {local_grant({}, {}), "main", "main", false},
  };
  for (const auto& c : cases) {
    CapabilitySet capabilities;
    capabilities.allow_table["plugin:window|set_title"] = {c.grant};
    make(std::move(capabilities));
    auto webview = std::make_shared<testing::FakeWebViewHandle>(c.webview_label,
                                                                std::make_shared<testing::FakeWindow>(c.window_label));
    const std::string reply = invoke("plugin:window|set_title", kLocalPage, webview);
    EXPECT_EQ(reply, c.passes ? "ok:\"window did set_title\"" : "Command plugin:window|set_title not allowed by ACL")
        << "window " << c.window_label << ", web view " << c.webview_label;
  }
}

TEST_F(AuthorityTest, APassingCallCarriesItsMatchingGrantsInTableOrderAndTheBareName) {
  CapabilitySet capabilities;
  // The tables are looked up by the full name, "|x" included, though the group later sees only
  // "set_title". For window and web view "main" on a local page, "other" fails on its label and
  // the remote grant on its origin. That leaves the second and fourth entries, which the call must
  // carry in this order.
  capabilities.allow_table["plugin:window|set_title|x"] = {
      local_grant({"other"}), local_grant({"main"}), remote_grant("https://*", {"main"}), local_grant({}, {"ma*"})};
  make(std::move(capabilities));
  EXPECT_EQ(invoke("plugin:window|set_title|x", kLocalPage), "ok:\"window did set_title\"");
  ASSERT_EQ(window->calls.size(), 1u);
  EXPECT_EQ(window->calls[0].command, "set_title");
  // The request's own command is rewritten to the bare name too, so a group reading either field
  // sees the same text.
  EXPECT_EQ(window->calls[0].request_command, "set_title");
  ASSERT_EQ(window->calls[0].grants.size(), 2u);
  EXPECT_EQ(window->calls[0].grants[0].windows, std::vector<std::string>{"main"});
  EXPECT_EQ(window->calls[0].grants[1].webviews, std::vector<std::string>{"ma*"});
}

TEST_F(AuthorityTest, DenyEntriesWinWhenTheirContextMatches) {
  struct Case {
    std::vector<CommandGrant> deny;
    const char* page;
    bool passes;
  };
  // The allow table admits every window label here, so the deny entries alone decide. In the first
  // row the entry is local and so is the page, which is enough to refuse although its label
  // matches nothing. An empty deny list behaves like no entry.
  const Case cases[] = {
      {{local_grant({"nothing-matches-this"})}, kLocalPage, false},          // a deny ignores labels
      {{remote_grant("http://desk.localhost/*", {"*"})}, kLocalPage, true},  // a remote deny leaves local calls
      {{}, kLocalPage, true},
  };
  for (const auto& c : cases) {
    CapabilitySet capabilities;
    capabilities.allow_table["plugin:window|set_title"] = {local_grant({"*"})};
    capabilities.deny_table["plugin:window|set_title"] = c.deny;
    make(std::move(capabilities));
    EXPECT_EQ(invoke("plugin:window|set_title", c.page),
              c.passes ? "ok:\"window did set_title\"" : "Command plugin:window|set_title not allowed by ACL");
  }
}

TEST_F(AuthorityTest, RemoteGrantsApplyToThePagesTheirPatternMatches) {
  struct Case {
    CommandGrant grant;
    const char* page;
    bool passes;
  };
  // The group {in}? in the pattern is optional, so "log{in}?" matches /log as well as /login. In
  // the last but one row the pattern does match the page's URL, but the page is local and a remote
  // grant never applies to it. The wildcard host must still end in .vorlena.example, so a longer
  // host that merely contains it fails.
  const Case cases[] = {
      {remote_grant("https://app.vorlena.example/*", {"*"}), kServicePage, true},
      {remote_grant("https://*.vorlena.example/log{in}?", {"main"}), kServicePage, true},
      {remote_grant("https://app.vorlena.example/admin/*", {"*"}), kServicePage, false},
      {remote_grant("http://app.vorlena.example/*", {"*"}), kServicePage, false},        // scheme
      {remote_grant("https://app.vorlena.example:8443/*", {"*"}), kServicePage, false},  // port
      {remote_grant("https://*.vorlena.example/*", {"*"}), "https://vorlena.example.evil.net/login", false},
      {remote_grant("https://app.vorlena.example/*", {"other"}), kServicePage, false},  // labels still count
      {remote_grant("http://desk.localhost/*", {"*"}), kLocalPage, false},              // local pages are not remote
      {uncompiled_remote_grant("https://app.vorlena.example/*", {"*"}), kServicePage, false},
  };
  for (const auto& c : cases) {
    CapabilitySet capabilities;
    capabilities.allow_table["plugin:window|set_title"] = {c.grant};
    make(std::move(capabilities));
    EXPECT_EQ(invoke("plugin:window|set_title", c.page),
              c.passes ? "ok:\"window did set_title\"" : "Command plugin:window|set_title not allowed by ACL")
        << c.grant.origin.pattern_source << " from " << c.page;
  }
}

// Origins whose host has a label beginning with "xn--" are URLs only when the
// label decodes to a valid one; the bridge refuses the others before any
// classification (the Origin header or the document URL is not a URL). The
// valid ones are remote pages like any other.
TEST_F(AuthorityTest, OriginsWithPunycodeLabelsAreRemoteOrNotURLs) {
  CapabilitySet capabilities;
  capabilities.allow_table["plugin:window|set_title"] = {remote_grant("https://*.vorlena.example/*", {"*"})};
  make(std::move(capabilities));
  // NotAUrl stops at parsing, Remote parses but matches no grant, and RemoteGranted also matches
  // the wildcard host in the allow table.
  enum class Outcome { NotAUrl, Remote, RemoteGranted };
  struct Case {
    const char* origin;
    Outcome outcome;
  };
  const Case cases[] = {
      {"https://xn--tda.vorlena.example", Outcome::RemoteGranted},
      {"https://XN--TDA.vorlena.example", Outcome::RemoteGranted},
      {"http://xn--desk.localhost", Outcome::Remote},               // two CJK letters, not the local host
      {"https://xn--a.vorlena.example", Outcome::NotAUrl},          // decodes to U+0080
      {"https://xn--.vorlena.example", Outcome::NotAUrl},           // decodes to nothing
      {"https://xn--ASCII-.vorlena.example", Outcome::NotAUrl},     // decodes to ASCII only
      {"http://xn--desk-.localhost", Outcome::NotAUrl},             // decodes to "desk" itself
      {"https://xn--zn7c.vorlena.example", Outcome::NotAUrl},       // U+FFFD
      {"https://xn--pokxncvks.vorlena.example", Outcome::NotAUrl},  // mapped code points
      {"https://xn--ab-m1t.vorlena.example", Outcome::NotAUrl},     // ZWJ out of context
      {"https://xn--a-zhc.vorlena.example", Outcome::NotAUrl},      // breaks the Bidi rule
  };
  for (const auto& c : cases) {
    const auto page = web::Url::parse(c.origin);
    if (c.outcome == Outcome::NotAUrl) {
      // The streamed text is evaluated only when the expectation fails, that is, when page holds a
      // URL. So page->href() is never called on an empty result.
      EXPECT_FALSE(page) << c.origin << " parsed as " << page->href();
      continue;
    }
    ASSERT_TRUE(page) << c.origin;
    // Checked apart from the reply, because a host such as xn--desk.localhost must not be taken
    // for the registered desk.localhost.
    EXPECT_FALSE(authority->classify(*page).is_local()) << c.origin;
    EXPECT_EQ(invoke("plugin:window|set_title", c.origin), c.outcome == Outcome::RemoteGranted
                                                               ? "ok:\"window did set_title\""
                                                               : "Command plugin:window|set_title not allowed by ACL")
        << c.origin;
  }
}

TEST_F(AuthorityTest, APassingRemoteCallCarriesTheMatchingGrantWithItsPatternSource) {
  CapabilitySet capabilities;
  // For /login the first pattern fails on the host, and the second matches with :page standing for
  // "login". The local grant matches by label but not by origin, so the call carries one grant,
  // not two.
  capabilities.allow_table["plugin:window|set_title"] = {remote_grant("https://other.example/*", {"*"}),
                                                         remote_grant("https://app.vorlena.example/:page", {"*"}),
                                                         local_grant({"*"})};
  make(std::move(capabilities));
  EXPECT_EQ(invoke("plugin:window|set_title", kServicePage), "ok:\"window did set_title\"");
  ASSERT_EQ(window->calls.size(), 1u);
  ASSERT_EQ(window->calls[0].grants.size(), 1u);
  EXPECT_EQ(window->calls[0].grants[0].origin.pattern_source, "https://app.vorlena.example/:page");
}

TEST_F(AuthorityTest, RemoteDenyEntriesRefuseOnlyThePagesTheyMatch) {
  CapabilitySet capabilities;
  capabilities.allow_table["plugin:window|set_title"] = {remote_grant("https://*.vorlena.example/*", {"*"}),
                                                         local_grant({"*"})};
  // The four calls below change one thing at a time. /login on this host is refused although the
  // allow table matches it; /home differs in path and eu in host, so both pass. The local page
  // passes through the local grant, untouched by a remote deny.
  capabilities.deny_table["plugin:window|set_title"] = {remote_grant("https://app.vorlena.example/login", {"*"})};
  make(std::move(capabilities));
  EXPECT_EQ(invoke("plugin:window|set_title", kServicePage), "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(invoke("plugin:window|set_title", "https://app.vorlena.example/home"), "ok:\"window did set_title\"");
  EXPECT_EQ(invoke("plugin:window|set_title", "https://eu.vorlena.example/login"), "ok:\"window did set_title\"");
  EXPECT_EQ(invoke("plugin:window|set_title", kLocalPage), "ok:\"window did set_title\"");
}

TEST_F(AuthorityTest, DispatchRefusalsAfterTheGate) {
  CapabilitySet capabilities;
  // All four names are allowed, so the refusals below come from dispatch and not from the tables.
  // Their texts differ accordingly: a missing group is named itself, while a group that doesn't
  // handle the command yields the bare command name.
  for (const char* key : {"plugin:nosuch|x", "plugin:window|close", "plugin:menu|new", "plugin:event|listen"}) {
    capabilities.allow_table[key] = {local_grant({"*"})};
  }
  make(std::move(capabilities));
  EXPECT_EQ(invoke("plugin:nosuch|x", kLocalPage), "plugin nosuch not found");
  EXPECT_EQ(invoke("plugin:window|close", kLocalPage), "Command close not found");
  EXPECT_EQ(invoke("plugin:menu|new", kLocalPage), "Command new not found");
  EXPECT_EQ(invoke("plugin:event|listen", kLocalPage), "Command listen not found");
}

TEST_F(AuthorityTest, CheckAppCommandsGatesLocalApplicationCommands) {
  CapabilitySet capabilities;
  // With this set, a local page needs an allow entry for application commands too, keyed by the
  // plain name. "greet" has none and now gets the ACL refusal, where the built-in tables gave "not
  // found". The last call fails because neither of its labels is "main".
  capabilities.check_app_commands = true;
  capabilities.allow_table["known_app_command"] = {local_grant({"main"})};
  make(std::move(capabilities));
  EXPECT_EQ(invoke("greet", kLocalPage), "Command greet not allowed by ACL");
  EXPECT_EQ(invoke("known_app_command", kLocalPage), "ok:\"app did it\"");
  EXPECT_EQ(invoke("known_app_command", kLocalPage, testing::FakeWebViewHandle::in_window("other", "other")),
            "Command known_app_command not allowed by ACL");
}

TEST_F(AuthorityTest, AWebviewWhoseWindowIsGoneMatchesOnlyByItsOwnLabel) {
  CapabilitySet capabilities;
  // A web view without a window has no window label to compare, so even "*" in the window list
  // doesn't admit it. The second entry lists the web view's own label and does.
  capabilities.allow_table["plugin:window|set_title"] = {local_grant({"*"})};
  capabilities.allow_table["plugin:window|close"] = {local_grant({"*"}, {"main"})};
  make(std::move(capabilities));
  auto orphan = std::make_shared<testing::FakeWebViewHandle>("main", nullptr);
  EXPECT_EQ(invoke("plugin:window|set_title", kLocalPage, orphan),
            "Command plugin:window|set_title not allowed by ACL");
  // "not found" is the sign of success here: the call passed the tables and reached the window
  // group, which knows only "set_title".
  EXPECT_EQ(invoke("plugin:window|close", kLocalPage, orphan), "Command close not found");
}

TEST(BuiltinGroups, NineShortNamesThenTheChannelGroup) {
  CommandGroupRegistry registry;
  register_builtin_groups(registry, std::make_shared<UnbuiltCommandGroup>("event"),
                          std::make_shared<UnbuiltCommandGroup>("__DESK_CHANNEL__"));
  // The names come back in the order of registration, and the order is part of the check. The two
  // groups handed in by the caller take the second and the last place; the other eight are
  // supplied by register_builtin_groups itself.
  EXPECT_THAT(registry.names(), ::testing::ElementsAre("path", "event", "window", "webview", "app", "image",
                                                       "resources", "menu", "tray", "__DESK_CHANNEL__"));
}

}  // namespace
}  // namespace vorlena::authority
