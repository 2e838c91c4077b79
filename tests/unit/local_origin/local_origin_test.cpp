#include "local_origin/local_origin.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlena::local_origin {
namespace {

engine::Bytes bytes_of(std::string_view text) { return engine::Bytes(text.begin(), text.end()); }
std::string text_of(const engine::ResponseBody& body) { return std::string(body.begin(), body.end()); }

const std::string kStartPage = "<!DOCTYPE html>\r\n<html lang=\"es\"><head><title>Vorlena</title></head></html>\r\n";
const std::string kWindowOrigin = "https://app.vorlena.example";

// A small asset table: what the lookup sees, and which keys it was asked for.
struct FixtureAssets {
  std::map<std::string, std::string, std::less<>> files;
  std::vector<std::string> asked;

  AssetLookup lookup() {
    return [this](std::string_view key) -> std::optional<engine::Bytes> {
      asked.emplace_back(key);
      auto it = files.find(key);
      if (it == files.end() || it->second == "<undecodable>") return std::nullopt;
      return bytes_of(it->second);
    };
  }
};

TEST(LocalOrigin, RequestPathIgnoresQueryFragmentAndOtherHosts) {
  const std::pair<const char*, const char*> cases[] = {
      {"desk://localhost/", "/"},
      {"desk://localhost", ""},
      {"desk://localhost/a/b.js?x=1#top", "/a/b.js"},
      {"desk://localhost/a#b?c", "/a"},
      {"desk://localhost?x", ""},
      {"desk://example/page", ""},
      {"ipc://localhost/x", ""},
      {"", ""},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(request_path(url), path) << url;
}

TEST(LocalOrigin, AssetKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"\\index.html", "/index.html"},
      {"a//b", "/a/b"},
      {"a/./b/", "/a/b"},
      {"a/../b", "/a/../b"},
      {"a\\b/c", "/a/b/c"},
      {"", "/"},
      {"/./", "/"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key(path), key) << path;
}

TEST(LocalOrigin, RequestsAndTheirExactResponses) {
  FixtureAssets assets;
  assets.files = {
      {"/index.html", kStartPage},
      {"/docs/index.html", "<html>docs</html>"},
      {"/about.html", "<HEAD >about"},
      {"/app.css", "body{}"},
      {"/notes.txt", "plain words"},
      {"/data.json", "{\"a\":1}"},
      {"/logo.svg", "<?xml version=\"1.0\"?><svg/>"},
      {"/pic.css", "\x89PNG\r\n\x1A\n...."},
      {"/broken", "<undecodable>"},
      {"/broken.html", "<html>fallback for broken</html>"},
      {"/\xEF\xBF\xBD.txt", "replacement char file"},
      {"/caf\xC3\xA9.txt", "cafe file"},
  };
  struct Case {
    std::string url;
    std::string content_type;
    std::string body;
  };
  const Case cases[] = {
      {"desk://localhost/", "text/html", kStartPage},
      {"desk://localhost", "text/html", kStartPage},
      {"desk://localhost/index.html", "text/html", kStartPage},
      {"desk://localhost/index.html?x=1#top", "text/html", kStartPage},
      {"desk://localhost/%69ndex.html", "text/html", kStartPage},
      {"desk://localhost/missing/page/", "text/html", kStartPage},
      // Absent, so the start page answers; its bytes say HTML before ".js" is asked.
      {"desk://localhost/app.js", "text/html", kStartPage},
      // For ".svg" the extension decides even over HTML bytes.
      {"desk://localhost/nothing.svg", "image/svg+xml", kStartPage},
      {"desk://localhost/logo.svg", "image/svg+xml", "<?xml version=\"1.0\"?><svg/>"},
      {"desk://localhost/docs", "text/html", "<html>docs</html>"},
      {"desk://localhost/docs/", "text/html", "<html>docs</html>"},
      {"desk://localhost/about", "text/html", "<HEAD >about"},
      {"desk://localhost//about", "text/html", "<HEAD >about"},
      {"desk://localhost/./about", "text/html", "<HEAD >about"},
      {"desk://localhost/app.css", "text/css", "body{}"},
      {"desk://localhost/notes.txt", "text/plain", "plain words"},
      {"desk://localhost/data.json", "application/json", "{\"a\":1}"},
      // The signature decides over the extension.
      {"desk://localhost/pic.css", "image/png", "\x89PNG\r\n\x1A\n...."},
      // Stored bytes that do not decompress count as absent.
      {"desk://localhost/broken", "text/html", "<html>fallback for broken</html>"},
      // Invalid UTF-8 in the path decodes to U+FFFD before the lookup.
      {"desk://localhost/%FF.txt", "text/plain", "replacement char file"},
      {"desk://localhost/caf%C3%A9.txt", "text/plain", "cafe file"},
      // "..": no key holds it, so the lookup falls through to the start page.
      {"desk://localhost/docs/../about.html", "text/html", kStartPage},
      {"desk://localhost/%2e%2e/%2e%2e/etc/passwd", "text/html", kStartPage},
      {"desk://example/about", "text/html", kStartPage},
  };
  for (const auto& c : cases) {
    const engine::SchemeResponse response = serve_local_origin(c.url, kWindowOrigin, assets.lookup());
    EXPECT_EQ(response.status, 200) << c.url;
    EXPECT_EQ(response.headers,
              (engine::HeaderMap{{"Access-Control-Allow-Origin", kWindowOrigin}, {"Content-Type", c.content_type}}))
        << c.url;
    EXPECT_EQ(text_of(response.body), c.body) << c.url;
  }
}

TEST(LocalOrigin, FallbacksAreTriedInOrder) {
  FixtureAssets assets;
  assets.files = {{"/index.html", kStartPage}};
  (void)serve_local_origin("desk://localhost/missing/page/", "null", assets.lookup());
  EXPECT_THAT(assets.asked,
              ::testing::ElementsAre("/missing/page", "/missing/page.html", "/missing/page/index.html", "/index.html"));
}

TEST(LocalOrigin, WithoutAStartPageTheFailureNamesTheRequestedPath) {
  FixtureAssets assets;
  assets.files = {{"/other.html", "x"}};
  const std::pair<const char*, const char*> cases[] = {
      {"desk://localhost/missing/page/", "asset not found: missing/page"},
      {"desk://localhost/", "asset not found: index.html"},
      {"desk://localhost/%FF", "asset not found: \xEF\xBF\xBD"},
  };
  for (const auto& [url, text] : cases) {
    const engine::SchemeResponse response = serve_local_origin(url, "http://desk.localhost", assets.lookup());
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.headers, (engine::HeaderMap{{"Content-Type", "text/plain"},
                                                   {"Access-Control-Allow-Origin", "http://desk.localhost"}}));
    EXPECT_EQ(text_of(response.body), text);
  }
}

TEST(LocalOrigin, HtmlIsRepairedToUtf8AndOtherFilesAreServedAsStored) {
  FixtureAssets assets;
  assets.files = {{"/index.html", "<html>caf\xE9 \xC3\xA9</html>"}, {"/raw.bin", "caf\xE9"}};
  EXPECT_EQ(text_of(serve_local_origin("desk://localhost/", "null", assets.lookup()).body),
            "<html>caf\xEF\xBF\xBD \xC3\xA9</html>");
  EXPECT_EQ(text_of(serve_local_origin("desk://localhost/raw.bin", "null", assets.lookup()).body), "caf\xE9");
}

TEST(LocalOrigin, ExtensionTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.tar.js", "text/javascript"},
      {"a.JS", "text/html"},
      {"a.wasm", "text/html"},
      {"js", "text/javascript"},  // no dot: the whole path is the extension
      {"dir.d/file", "text/html"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for_extension(path), mime) << path;
}

TEST(LocalOrigin, WindowOriginFromTheInitialUrl) {
  struct Case {
    const char* initial_url;
    engine::SchemeUrlForm form;
    bool use_https;
    const char* origin;
  };
  constexpr auto windows_form = engine::SchemeUrlForm::HttpLocalhostSubdomain;
  constexpr auto linux_form = engine::SchemeUrlForm::CustomSchemeLocalhost;
  const Case cases[] = {
      {"https://app.vorlena.example/login?next=/", windows_form, false, "https://app.vorlena.example"},
      {"https://app.vorlena.example:443/login", windows_form, false, "https://app.vorlena.example"},
      {"http://127.0.0.1:8080/", linux_form, false, "http://127.0.0.1:8080"},
      {"http://[::1]:81/x", windows_form, false, "http://[::1]:81"},
      {"HTTPS://APP.Vorlena.Example/", linux_form, false, "https://app.vorlena.example"},
      {"data:text/html,<p>hi</p>", windows_form, false, "null"},
      {"data:text/html,<p>hi</p>", linux_form, false, "null"},
      {"desk://localhost/index.html", windows_form, false, "http://desk.localhost"},
      {"desk://localhost/index.html", windows_form, true, "https://desk.localhost"},
      {"desk://localhost/index.html", linux_form, false, "desk://localhost"},
      {"file:///home/u/page.html", windows_form, false, "http://file.localhost"},
      {"about:blank", linux_form, false, "about://localhost"},
  };
  for (const auto& c : cases) {
    auto url = web::Url::parse(c.initial_url);
    ASSERT_TRUE(url) << c.initial_url;
    EXPECT_EQ(window_origin(*url, c.form, c.use_https), c.origin) << c.initial_url;
  }
}

TEST(CustomScheme, HandlerUrlOnWindowsRewritesTheLocalhostForm) {
  EXPECT_EQ(engine::handler_url("http://desk.localhost/x?y=http://desk.z", "desk", false),
            "desk://localhost/x?y=desk://z");
  EXPECT_EQ(engine::handler_url("https://ipc.localhost/plugin%3Aa", "ipc", true), "ipc://localhost/plugin%3Aa");
  EXPECT_EQ(engine::handler_url("https://desk.localhost/", "desk", false), "https://desk.localhost/");
}

}  // namespace
}  // namespace vorlena::local_origin
