// Matching one page URL against a compiled URL pattern, as the authority does
// for every call from a remote page that a Remote grant could cover.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "web/url.h"
#include "web/url_pattern/url_pattern.h"

namespace {

using vorlena::url::Url;
using vorlena::url::UrlPattern;

const Url& page_url() {
  static const Url url = *Url::parse("https://app.vorlena.example/workspace/42/documents/7?tab=history#rev-3");
  return url;
}

UrlPattern compiled(const char* source) {
  auto pattern = UrlPattern::create(source);
  if (!pattern) {
    std::cerr << source << ": " << pattern.error().message << "\n";
    std::abort();
  }
  return std::move(*pattern);
}

// Baseline: a pattern whose components are all plain text or "*".
void BM_MatchFixedPattern(benchmark::State& state) {
  const UrlPattern pattern = compiled("https://app.vorlena.example/workspace/42/documents/7?*#*");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(page_url()));
}
BENCHMARK(BM_MatchFixedPattern);

// A typical grant: a subdomain wildcard and a path with a wildcard.
void BM_MatchWildcardPattern(benchmark::State& state) {
  const UrlPattern pattern = compiled("https://*.vorlena.example/workspace/*");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(page_url()));
}
BENCHMARK(BM_MatchWildcardPattern);

// Named segments and a regular-expression group.
void BM_MatchNamedGroupsPattern(benchmark::State& state) {
  const UrlPattern pattern = compiled("https://:tenant.vorlena.example/workspace/:id(\\d+)/documents/:doc");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(page_url()));
}
BENCHMARK(BM_MatchNamedGroupsPattern);

// exec() with its groups, for comparison with test().
void BM_ExecNamedGroupsPattern(benchmark::State& state) {
  const UrlPattern pattern = compiled("https://:tenant.vorlena.example/workspace/:id(\\d+)/documents/:doc");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.exec(page_url()));
}
BENCHMARK(BM_ExecNamedGroupsPattern);

// A URL that fails early (the hostname), the common case for foreign pages.
void BM_RejectForeignUrl(benchmark::State& state) {
  const UrlPattern pattern = compiled("https://*.vorlena.example/workspace/*");
  static const Url foreign = *Url::parse("https://evil.example.net/workspace/42");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(foreign));
}
BENCHMARK(BM_RejectForeignUrl);

}  // namespace
