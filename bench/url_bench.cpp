// Parsing the URLs the shell sees on every call (page origins, the local
// origin and the invocation scheme), and the other text standards of the
// core. The baseline copies the input into a string, the least any parser
// that returns an owned URL must do.
#include <benchmark/benchmark.h>

#include <string>

#include "web/file_signature.h"
#include "web/glob.h"
#include "web/media_type.h"
#include "web/percent.h"
#include "web/url.h"

namespace {

using vorlena::web::Url;

// At 50 characters, this is longer than the inline buffer of the common std::string
// implementations, so the baseline copy pays for a heap allocation.
constexpr const char* kRemotePage = "https://app.vorlena.example/login?next=%2Fhome#top";

void BM_BaselineCopyInput(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy(kRemotePage);
    // Letting the pointer escape keeps the compiler from dropping the otherwise unused copy.
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_BaselineCopyInput);

// "desk" is not a special scheme in the URL standard, so its host skips the domain processing that
// the http form below goes through.
void BM_ParseLocalOrigin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Url::parse("desk://localhost/index.html"));
}
BENCHMARK(BM_ParseLocalOrigin);

void BM_ParseWindowsLocalOrigin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Url::parse("http://desk.localhost/"));
}
BENCHMARK(BM_ParseWindowsLocalOrigin);

void BM_ParseRemotePage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Url::parse(kRemotePage));
}
BENCHMARK(BM_ParseRemotePage);

void BM_ParseRelativeAgainstBase(benchmark::State& state) {
  // Parsed once outside the loop, so only resolution is timed: by the URL standard ".." cannot
  // climb above the root, giving /workspace/42?tab=1 without the base's query or fragment.
  const Url base = *Url::parse(kRemotePage);
  for (auto _ : state) benchmark::DoNotOptimize(Url::parse("../workspace/42?tab=1", &base));
}
BENCHMARK(BM_ParseRelativeAgainstBase);

void BM_ParseInternationalHost(benchmark::State& state) {
  // The literal is split because a hex escape takes every hex digit after it: unsplit, \xBC would
  // swallow the "c" of "cher".
  for (auto _ : state)
    benchmark::DoNotOptimize(
        Url::parse("https://b\xC3\xBC"
                   "cher.example/x"));
}
BENCHMARK(BM_ParseInternationalHost);

void BM_ParseMediaType(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vorlena::web::MediaType::parse("application/json; charset=utf-8"));
}
BENCHMARK(BM_ParseMediaType);

void BM_GlobMatchLabel(benchmark::State& state) {
  // The star has to cover "editor" so that the class can match "7".
  for (auto _ : state) benchmark::DoNotOptimize(vorlena::web::glob_match("main-*-[0-9]", "main-editor-7"));
}
BENCHMARK(BM_GlobMatchLabel);

void BM_PercentDecodePath(benchmark::State& state) {
  // %C3%A9 is two escapes for one UTF-8 character, so the bytes must be joined before validation.
  for (auto _ : state) benchmark::DoNotOptimize(vorlena::web::percent_decode_utf8("/assets/caf%C3%A9%20menu.html"));
}
BENCHMARK(BM_PercentDecodePath);

void BM_DetectHtmlSignature(benchmark::State& state) {
  // The leading line break makes the detector deal with whitespace before the doctype.
  const std::string page = "\r\n<!DOCTYPE html>\r\n<html lang=\"es\"><head><title>Vorlena</title></head></html>";
  for (auto _ : state) benchmark::DoNotOptimize(vorlena::web::detect_mime_type(page));
}
BENCHMARK(BM_DetectHtmlSignature);

}  // namespace
