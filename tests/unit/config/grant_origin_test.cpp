/*
 * Checks the same rules for GrantOrigin: the pattern text is kept, pages are matched by the
 * compiled pattern, and a bad pattern gives an error that quotes it.
 */
#include <gtest/gtest.h>

#include "config/capability_set.h"
#include "web/url.h"
#include "web/url_pattern/url_pattern.h"

namespace vorlena::config {
namespace {

// Only for addresses known to parse, since the result is dereferenced without a check.
web::Url page(std::string_view text) { return *web::Url::parse(text); }

TEST(GrantOrigin, RemoteKeepsItsSourceAndMatchesByPattern) {
  auto context = GrantOrigin::remote("https://*.vorlena.example/app/*");
  ASSERT_TRUE(context.ok()) << context.error().message;
  EXPECT_EQ(context->kind, GrantOrigin::Kind::Remote);
  EXPECT_EQ(context->pattern_source, "https://*.vorlena.example/app/*");
  EXPECT_TRUE(context->matches_remote(page("https://eu.vorlena.example/app/home")));
  // The host fits the wildcard here, so the path alone makes the match fail.
  EXPECT_FALSE(context->matches_remote(page("https://eu.vorlena.example/admin")));
  EXPECT_FALSE(context->matches_remote(page("https://vorlena.example.evil.net/app/home")));
}

TEST(GrantOrigin, BadPatternsAreErrorsThatNameThePattern) {
  for (const char* source : {"*", "/app/*", "https://example.com/(", "https://example.com/:a/:a"}) {
    auto context = GrantOrigin::remote(source);
    ASSERT_FALSE(context.ok()) << source;
    EXPECT_NE(context.error().message.find(source), std::string::npos) << context.error().message;
  }
}

TEST(GrantOrigin, ContextsWithoutACompiledPatternMatchNoPage) {
  GrantOrigin uncompiled;
  uncompiled.kind = GrantOrigin::Kind::Remote;
  // The text would cover the page below if it were compiled; setting the fields by hand compiles
  // nothing, so the answer is no.
  uncompiled.pattern_source = "https://*/*";
  EXPECT_FALSE(uncompiled.matches_remote(page("https://example.com/")));
  EXPECT_FALSE(GrantOrigin::local().matches_remote(page("https://example.com/")));
}

}  // namespace
}  // namespace vorlena::config
