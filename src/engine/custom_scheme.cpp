/*
 * Derives both the engine's request filter and the check on a handed-over request from one prefix
 * builder, so the two agree on scheme and host, and flattens response headers into CRLF-joined
 * text.
 */
#include "engine/custom_scheme.h"

namespace vorlena::engine {
namespace {

std::string localhost_scheme_prefix(std::string_view scheme, bool use_https_scheme) {
  return std::string(use_https_scheme ? "https://" : "http://") + std::string(scheme) + ".localhost/";
}

void append_field_text(std::string& out, std::string_view text) {
  for (char c : text) out += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
}

}  // namespace

std::string localhost_scheme_filter(std::string_view scheme, bool use_https_scheme) {
  return localhost_scheme_prefix(scheme, use_https_scheme) + "*";
}

bool is_localhost_scheme_request(std::string_view request_url, std::string_view scheme, bool use_https_scheme) {
  const std::string prefix = localhost_scheme_prefix(scheme, use_https_scheme);
  // The size test turns away URLs shorter than the prefix. The prefix's closing slash ends the
  // host, so a longer host name fails on that character.
  return request_url.size() >= prefix.size() &&
         equals_ignoring_ascii_case(request_url.substr(0, prefix.size()), prefix);
}

std::string header_lines(const HeaderMap& headers) {
  std::string block;
  for (const auto& [name, value] : headers.fields()) {
    if (!block.empty()) block += "\r\n";
    append_field_text(block, name);
    block += ": ";
    append_field_text(block, value);
  }
  return block;
}

}  // namespace vorlena::engine
