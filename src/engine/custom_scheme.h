// How pages reach the shell's custom schemes ("desk" for the built-in files,
// "ipc" for page calls), which differs by platform.
#pragma once

#include <string>
#include <string_view>

#include "engine/scheme_records.h"

namespace vorlena::engine {

enum class SchemeUrlForm {
  // Windows: scheme N is reached at `http://N.localhost/` (`https://` with the
  // web view's use-https-scheme setting on); the engine hands such requests
  // over and the handler sees them as `N://localhost/`.
  HttpLocalhostSubdomain,
  // Linux: pages reach scheme N at `N://localhost/` directly.
  CustomSchemeLocalhost,
};

// The origin under which pages see custom scheme `scheme`:
// `http://desk.localhost` on Windows, `desk://localhost` on Linux.
inline std::string custom_scheme_origin(std::string_view scheme, SchemeUrlForm form, bool use_https_scheme) {
  if (form == SchemeUrlForm::CustomSchemeLocalhost) return std::string(scheme) + "://localhost";
  return std::string(use_https_scheme ? "https://" : "http://") + std::string(scheme) + ".localhost";
}

// The URL a handler sees for a request the engine handed over on Windows:
// every `http://N.` (or `https://N.`) becomes `N://`, so
// `http://desk.localhost/x` arrives as `desk://localhost/x`.
inline std::string handler_url(std::string_view request_url, std::string_view scheme, bool use_https_scheme) {
  const std::string from = std::string(use_https_scheme ? "https://" : "http://") + std::string(scheme) + ".";
  const std::string to = std::string(scheme) + "://";
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = request_url.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(request_url.substr(at, hit - at)).append(to);
  }
  out.append(request_url.substr(at));
  return out;
}

// What the Windows engine is asked to hand over for scheme N: every request
// whose URL begins with `http://N.localhost/` (`https://` with the setting
// on), the engine's wildcard after it. Only that host: a page of
// desk.example.com reaches the network.
std::string localhost_scheme_filter(std::string_view scheme, bool use_https_scheme);

// Whether a request URL the Windows engine handed over is for scheme N: its
// scheme and host are exactly those of the filter above (ASCII case aside),
// so ipc.anything.example or desk.localhost.example are not ours.
bool is_localhost_scheme_request(std::string_view request_url, std::string_view scheme, bool use_https_scheme);

// A response's header fields as the Windows engine's response factory takes
// them: "Name: value" lines joined with CRLF. A line break or NUL inside a
// name or value becomes a space, so no field can add a line of its own.
std::string header_lines(const HeaderMap& headers);

}  // namespace vorlena::engine
