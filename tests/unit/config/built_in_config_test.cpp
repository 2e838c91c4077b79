#include "config/built_in_config.h"

#include <gtest/gtest.h>

#include <set>

namespace vorlena::config {
namespace {

// Every window setting in declared order with the value it takes when omitted.
const char* const kOmittedDefaults = R"({
  "label": "main", "create": true, "url": "index.html", "userAgent": null, "dragDropEnabled": true,
  "center": false, "x": null, "y": null, "width": 800.0, "height": 600.0, "minWidth": null, "minHeight": null,
  "maxWidth": null, "maxHeight": null, "preventOverflow": null, "resizable": true, "maximizable": true,
  "minimizable": true, "closable": true, "title": "Desk App", "fullscreen": false, "focus": true,
  "focusable": true, "transparent": false, "maximized": false, "visible": true, "decorations": true,
  "alwaysOnBottom": false, "alwaysOnTop": false, "visibleOnAllWorkspaces": false, "contentProtected": false,
  "skipTaskbar": false, "windowClassname": null, "theme": null, "titleBarStyle": "Visible",
  "trafficLightPosition": null, "hiddenTitle": false, "acceptFirstMouse": false, "tabbingIdentifier": null,
  "additionalBrowserArgs": null, "shadow": true, "windowEffects": null, "incognito": false, "parent": null,
  "proxyUrl": null, "zoomHotkeysEnabled": false, "browserExtensionsEnabled": false, "useHttpsScheme": false,
  "devtools": null, "backgroundColor": null, "backgroundThrottling": null, "javascriptDisabled": false,
  "allowLinkPreview": true, "disableInputAccessoryView": false, "dataDirectory": null,
  "dataStoreIdentifier": null, "scrollBarStyle": "default", "activityName": null,
  "createdByActivityName": null, "requestedBySceneIdentifier": null, "generalAutofillEnabled": true
})";

const BuiltInConfig& context() {
  static const BuiltInConfig built = [] {
    Result<BuiltInConfig> result = build_built_in_config();
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return std::move(result).value();
  }();
  return built;
}

TEST(MainWindowSpec, OmittedKeysTakeTheirDefaultsInDeclaredOrder) {
  const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(kOmittedDefaults);
  const nlohmann::ordered_json actual = to_json(MainWindowSpec{});
  ASSERT_EQ(actual.size(), 61u);
  EXPECT_EQ(actual, expected);  // ordered_json: key order counts
  EXPECT_EQ(std::set<std::string_view>(kMainWindowSpecKeys.begin(), kMainWindowSpecKeys.end()).size(), 61u);
}

TEST(MainWindowSpec, TheProgramsWindowDiffersFromTheDefaultsOnlyInItsOwnChoices) {
  ASSERT_EQ(context().settings.app.windows.size(), 1u);
  const MainWindowSpec& window = context().settings.app.windows.front();
  nlohmann::ordered_json expected = nlohmann::ordered_json::parse(kOmittedDefaults);
  expected["url"] = "https://app.vorlena.com/login";
  expected["title"] = "Vorlena";
  expected["width"] = 1280.0;
  expected["height"] = 800.0;
  expected["minWidth"] = 900.0;
  expected["minHeight"] = 600.0;
  EXPECT_EQ(to_json(window), expected);
  ASSERT_EQ(window.url.kind(), WindowUrl::Kind::External);
  ASSERT_NE(window.url.url(), nullptr);
  EXPECT_EQ(window.url.url()->scheme(), "https");
  EXPECT_EQ(window.url.url()->host(), "app.vorlena.com");
  EXPECT_EQ(window.url.url()->pathname(), "/login");
  EXPECT_EQ(window.requested_theme(), std::nullopt);  // follows the system
}

TEST(MainWindowSpec, ThemeTextSelectsDarkOnlyForDarkInAnyCase) {
  const std::pair<const char*, Theme> cases[] = {
      {"dark", Theme::Dark}, {"DARK", Theme::Dark},    {"dArK", Theme::Dark},   {"light", Theme::Light},
      {"", Theme::Light},    {"darker", Theme::Light}, {" dark", Theme::Light},
  };
  for (const auto& [text, theme] : cases) {
    MainWindowSpec spec;
    spec.theme = text;
    EXPECT_EQ(spec.requested_theme(), theme) << '"' << text << '"';
  }
}

TEST(WindowUrl, ExternalAcceptsOnlyAbsoluteUrls) {
  for (const char* good : {"https://app.vorlena.com/login", "http://127.0.0.1:8080/", "https://user@host/x?y#z"}) {
    EXPECT_TRUE(WindowUrl::external(good).ok()) << good;
  }
  for (const char* bad : {"", "index.html", "/login", "app.vorlena.com/login", "https://", "1http://x/",
                          "https://app vorlena.com/", "https://:443/", "https://[::1/"}) {
    EXPECT_FALSE(WindowUrl::external(bad).ok()) << bad;
  }
}

TEST(BuiltInSettings, CarryTheProgramsIdentityAndNothingElse) {
  const BuiltInSettings& s = context().settings;
  EXPECT_EQ(s.product_name, "Vorlena");
  EXPECT_EQ(s.version, "0.1.0");
  EXPECT_EQ(s.identifier, "com.vorlena.desktop");
  EXPECT_EQ(s.identifier.size(), 19u);

  EXPECT_EQ(s.app.security.content_security_policy, std::nullopt);
  EXPECT_EQ(s.app.security.extra_headers, std::nullopt);
  EXPECT_FALSE(s.app.security.freeze_prototype);

  ASSERT_TRUE(s.build.frontend.has_value());
  EXPECT_EQ(s.build.frontend->kind, FrontendSource::Kind::Folder);
  EXPECT_EQ(s.build.frontend->value, "../www");

  EXPECT_EQ(s.packaging.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                         "icons/icon.ico"}));
  EXPECT_EQ(s.packaging.engine_install_mode.runtime_folder(), std::nullopt);
  EXPECT_TRUE(s.extensions.empty());
}

TEST(PackageInfo, VersionIsZeroOneZero) {
  const PackageInfo& p = context().package;
  EXPECT_EQ(p.name, "Vorlena");
  EXPECT_EQ(p.package_name, "vorlena-desktop");
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "");
  EXPECT_EQ(p.version.major, 0u);
  EXPECT_EQ(p.version.minor, 1u);
  EXPECT_EQ(p.version.patch, 0u);
  EXPECT_EQ(p.version.pre_release, "");
  EXPECT_EQ(p.version.build, "");
  EXPECT_EQ(p.version.to_string(), "0.1.0");
}

TEST(SemVer, ParsesStrictlyAfterTheStandard) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    const char* pre;
    const char* build;
  };
  const Case valid[] = {
      {"0.1.0", 0, 1, 0, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.0.0-alpha.1+build.5", 1, 0, 0, "alpha.1", "build.5"},
      {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
      {"1.0.0+001", 1, 0, 0, "", "001"},  // build identifiers may have leading zeros
      {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, "", ""},
  };
  for (const Case& c : valid) {
    Result<SemVer> v = SemVer::parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre_release, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
  for (const char* invalid : {"18446744073709551616.0.0", "1.0", "1.0.0.0", "01.0.0", "1.0.0-01", "1.0.0-", "1.0.0+",
                              "1.0.0-a..b", "1.0.0-a_b", "v1.0.0", " 1.0.0", "", "1.-1.0"}) {
    EXPECT_FALSE(SemVer::parse(invalid).ok()) << invalid;
  }
}

TEST(SemVer, OrdersByPrecedence) {
  // Ascending, from the standard's own example plus build metadata and wide numbers.
  const char* ascending[] = {
      "0.1.0",      "0.9.0",        "0.10.0",        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",         "2.0.0",
      "2.1.0",      "2.1.1"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(*SemVer::parse(ascending[i]), *SemVer::parse(ascending[i + 1])) << ascending[i];
  }
  EXPECT_EQ(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b"));  // build metadata has no precedence
}

}  // namespace
}  // namespace vorlena::config
