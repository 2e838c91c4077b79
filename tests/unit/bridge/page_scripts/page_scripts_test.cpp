#include "bridge/page_scripts/page_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_scripts/page_script_sources.h"

namespace vorlena::bridge {
namespace {

constexpr std::string_view kKey = "q7.Lw:+R=^!/*?&<>(Z]";

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(ScriptData, WritesJsonTextInsideAnEscapedSingleQuotedLiteral) {
  const struct {
    nlohmann::json value;
    std::string_view expected;
  } cases[] = {
      {"main", R"(JSON.parse('"main"'))"},
      {"it's", R"(JSON.parse('"it\'s"'))"},
      // JSON already escapes the backslash; the literal escapes both again.
      {"a\\b", R"(JSON.parse('"a\\\\b"'))"},
      {"line\nbreak \"q\"", R"(JSON.parse('"line\\nbreak \\"q\\""'))"},
      // Non-ASCII travels as JSON escapes, so the script text is plain ASCII.
      {"\xC3\xA9\xE2\x80\xA8", R"(JSON.parse('"\\u00e9\\u2028"'))"},
      {"</script>", R"(JSON.parse('"</script>"'))"},
      {nlohmann::json::parse(R"({"pattern":"brownfield"})"), R"(JSON.parse('{"pattern":"brownfield"}'))"},
      {"plugin:__DESK_CHANNEL__|fetch", R"(JSON.parse('"plugin:__DESK_CHANNEL__|fetch"'))"},
  };
  for (const auto& c : cases) EXPECT_EQ(script_data(c.value), c.expected) << c.value.dump();
}

TEST(TransportScript, FillsEveryOccurrenceOfItsFourPlaceholders) {
  for (const PagePlatform platform : {PagePlatform::Windows, PagePlatform::Linux}) {
    const std::string text = render_transport_script(kKey, platform);
    EXPECT_EQ(count(text, "__DESK_TMPL_"), 0u) << text;
    EXPECT_NE(text.find(scripts::payload_encoder), std::string::npos) << "the encoder is inserted unchanged";
    const std::string name = script_data(std::string(platform_name(platform)));
    EXPECT_EQ(count(text, name), count(scripts::transport, "__DESK_TMPL_PLATFORM__"));
    EXPECT_EQ(count(text, script_data("plugin:__DESK_CHANNEL__|fetch")),
              count(scripts::transport, "__DESK_TMPL_FETCH_COMMAND__"));
    EXPECT_EQ(count(text, kKey), 1u) << "the key is written once, as one constant";
    EXPECT_EQ(count(text, script_data(std::string(kKey))), 1u);
  }
  EXPECT_NE(render_transport_script(kKey, PagePlatform::Windows).find(R"(JSON.parse('"windows"'))"), std::string::npos);
  EXPECT_NE(render_transport_script(kKey, PagePlatform::Linux).find(R"(JSON.parse('"linux"'))"), std::string::npos);
}

TEST(TransportScript, AKeyThatBreaksOutOfALiteralStaysData) {
  const std::string text = render_transport_script("');alert(1);//\\", PagePlatform::Windows);
  EXPECT_NE(text.find(R"(JSON.parse('"\');alert(1);//\\\\"'))"), std::string::npos);
}

PageScriptSettings settings(PagePlatform platform, bool https = false, bool freeze = false) {
  return PageScriptSettings{platform, https, "main", "main", freeze};
}

TEST(PageScripts, ComeInRegistrationOrder) {
  const std::string transport = render_transport_script(kKey, PagePlatform::Windows);
  const std::vector<std::string> list = render_page_scripts(settings(PagePlatform::Windows), transport);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0], scripts::webview_ipc_windows);
  EXPECT_EQ(list[1], scripts::bootstrap);
  EXPECT_EQ(list[2], transport);
  EXPECT_NE(list[3].find("currentWindow"), std::string::npos);
  // The core script holds its parts in order.
  const std::vector<std::string> parts = render_core_script_parts(settings(PagePlatform::Windows));
  ASSERT_EQ(parts.size(), 4u);
  std::size_t previous = 0;
  for (const std::string& part : parts) {
    const std::size_t at = list[4].find(part);
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(at, previous);
    previous = at + part.size();
  }
  EXPECT_NE(parts[2].find("convertFileSrc"), std::string::npos);
  // The groups' scripts: path, event, window, each an immediately invoked function.
  const std::string_view groups[] = {scripts::path, scripts::event, scripts::window};
  for (int i = 0; i < 3; ++i) {
    const std::string& script = list[5 + i];
    EXPECT_EQ(script.rfind("(function () {\n", 0), 0u) << script;
    EXPECT_EQ(script.substr(script.size() - 6), "})();\n") << script;
    if (i > 0) {
      EXPECT_NE(script.find(groups[i]), std::string::npos);
    }
  }
  EXPECT_NE(list[5].find("plugins.path"), std::string::npos);
  for (const std::string& script : list) EXPECT_EQ(count(script, "__DESK_TMPL_"), 0u) << script;
}

TEST(PageScripts, FreezePartOnlyWhenTheSettingIsOn) {
  const std::string freeze(scripts::freeze_prototype);
  const auto off = render_page_scripts(settings(PagePlatform::Windows, false, false), "");
  const auto on = render_page_scripts(settings(PagePlatform::Windows, false, true), "");
  EXPECT_EQ(off[4].find(freeze), std::string::npos);
  EXPECT_EQ(on[4].find(freeze), 0u) << "the freeze comes first";
  EXPECT_EQ(render_core_script_parts(settings(PagePlatform::Windows, false, true)).front(), freeze);
  for (std::size_t i = 0; i < on.size(); ++i) {
    if (i != 4) {
      EXPECT_EQ(on[i], off[i]);
    }
  }
}

TEST(PageScripts, FlavoursDifferInTheirPlatformValuesOnly) {
  const struct {
    PageScriptSettings settings;
    std::string_view channel, platform, scheme, sep, delimiter;
  } cases[] = {
      {settings(PagePlatform::Windows), "window.chrome.webview", R"('"windows"')", R"('"http"')", R"('"\\\\"')",
       R"('";"')"},
      {settings(PagePlatform::Windows, true), "window.chrome.webview", R"('"windows"')", R"('"https"')", R"('"\\\\"')",
       R"('";"')"},
      {settings(PagePlatform::Linux), "window.webkit.messageHandlers", R"('"linux"')", R"('"http"')", R"('"/"')",
       R"('":"')"},
  };
  for (const auto& c : cases) {
    const auto list = render_page_scripts(c.settings, "");
    EXPECT_NE(list[0].find(c.channel), std::string::npos);
    EXPECT_NE(list[4].find(std::string("PLATFORM = JSON.parse(") + std::string(c.platform)), std::string::npos);
    EXPECT_NE(list[4].find(std::string("SCHEME = JSON.parse(") + std::string(c.scheme)), std::string::npos);
    EXPECT_NE(list[5].find(std::string("sep: JSON.parse(") + std::string(c.sep)), std::string::npos) << list[5];
    EXPECT_NE(list[5].find(std::string("delimiter: JSON.parse(") + std::string(c.delimiter)), std::string::npos);
  }
}

TEST(PageScripts, LabelsAreDataEvenWhenTheyLookLikePlaceholders) {
  PageScriptSettings s = settings(PagePlatform::Windows);
  s.window_label = "__DESK_TMPL_WEBVIEW_LABEL__";
  s.webview_label = "x'y";
  const std::string metadata = render_page_scripts(s, "")[3];
  EXPECT_NE(metadata.find(R"(label: JSON.parse('"__DESK_TMPL_WEBVIEW_LABEL__"'))"), std::string::npos) << metadata;
  EXPECT_NE(metadata.find(R"(label: JSON.parse('"x\'y"'))"), std::string::npos) << metadata;
}

}  // namespace
}  // namespace vorlena::bridge
