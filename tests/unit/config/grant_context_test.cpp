/*
 * Checks that a remote grant context keeps its pattern text, matches pages by the compiled
 * pattern, and reports a bad pattern as an error.
 */
#include <gtest/gtest.h>

#include "config/capability_set.h"
#include "web/url.h"
#include "web/url_pattern/url_pattern.h"

namespace vorlena::context {
namespace {

// The parse result is dereferenced unchecked, so pass only addresses that parse.
url::Url page(std::string_view text) { return *url::Url::parse(text); }

TEST(GrantContext, RemoteKeepsItsSourceAndMatchesByPattern) {
  auto context = GrantContext::remote("https://*.vorlena.example/app/*");
  ASSERT_TRUE(context.ok()) << context.error().message;
  EXPECT_EQ(context->kind, GrantContext::Kind::Remote);
  EXPECT_EQ(context->pattern_source, "https://*.vorlena.example/app/*");
  EXPECT_TRUE(context->matches_remote(page("https://eu.vorlena.example/app/home")));
  EXPECT_FALSE(context->matches_remote(page("https://eu.vorlena.example/admin")));
  // The host must end where the pattern's host ends; beginning with the same name is not enough.
  EXPECT_FALSE(context->matches_remote(page("https://vorlena.example.evil.net/app/home")));
}

TEST(GrantContext, BadPatternsAreErrorsThatNameThePattern) {
  // The first two lack a scheme and host, the third never closes its group, and the last uses one
  // name twice.
  for (const char* source : {"*", "/app/*", "https://example.com/(", "https://example.com/:a/:a"}) {
    auto context = GrantContext::remote(source);
    ASSERT_FALSE(context.ok()) << source;
    EXPECT_NE(context.error().message.find(source), std::string::npos) << context.error().message;
  }
}

TEST(GrantContext, ContextsWithoutACompiledPatternMatchNoPage) {
  GrantContext uncompiled;
  uncompiled.kind = GrantContext::Kind::Remote;
  uncompiled.pattern_source = "https://*/*";
  EXPECT_FALSE(uncompiled.matches_remote(page("https://example.com/")));
  EXPECT_FALSE(GrantContext::local().matches_remote(page("https://example.com/")));
}

}  // namespace
}  // namespace vorlena::context
