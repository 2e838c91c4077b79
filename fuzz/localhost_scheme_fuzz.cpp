// Feeds the Windows request conversion arbitrary URLs and header fields.
// Beyond the sanitizers it checks that a request taken as ours reaches its
// handler as N://localhost/..., that the header block has exactly one line
// per field, and that the navigation rule refuses every text the URL parser
// reads as a file: URL.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "engine/custom_scheme.h"
#include "engine/window_rules/navigation_rule.h"
#include "web/url.h"

using namespace vorlena;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::size_t count(const std::string& text, char c) {
  std::size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool https = input.ConsumeBool();
  const std::string scheme = input.ConsumeBool() ? "ipc" : "desk";
  engine::HeaderMap headers;
  const std::size_t fields = input.ConsumeIntegralInRange<std::size_t>(0, 4);
  for (std::size_t i = 0; i < fields; ++i) {
    std::string name = input.ConsumeRandomLengthString(32);
    headers.append(std::move(name), input.ConsumeRandomLengthString(64));
  }
  const std::string url = input.ConsumeRemainingBytesAsString();

  if (engine::is_localhost_scheme_request(url, scheme, https)) {
    require(engine::handler_url(url, scheme, https).starts_with(scheme + "://localhost/"));
  }
  const std::string block = engine::header_lines(headers);
  const std::size_t breaks = fields ? fields - 1 : 0;
  require(count(block, '\n') == breaks && count(block, '\r') == breaks);
  require(block.find('\0') == std::string::npos);

  const bool allowed = engine::top_level_navigation_allowed(url);
  if (auto parsed = web::Url::parse(url); parsed && parsed->scheme() == "file") require(!allowed);
  return 0;
}
