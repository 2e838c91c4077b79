/*
 * Answers page requests for the app's own files. serve_local_origin takes the path from the URL,
 * resolve_asset tries several keys against the caller's lookup, and the bytes found go out with a
 * MIME type and the window's origin as the allowed origin. The lookup is the only source of
 * content, and its keys are in the form asset_key builds, with a leading slash. window_origin
 * works out the origin string from a window's first URL.
 */
#include "local_origin/local_origin.h"

#include <array>
#include <utility>
#include <vector>

#include "web/file_signature.h"
#include "base/utf8.h"
#include "web/percent.h"

namespace vorlena::local_origin {
namespace {

constexpr std::string_view kOriginPrefix = "desk://localhost";
constexpr std::string_view kStartPage = "index.html";

bool ends_with_html(std::string_view key) { return key.ends_with(".html"); }

engine::Bytes to_bytes(std::string_view text) { return engine::Bytes(text.begin(), text.end()); }

}  // namespace

std::string request_path(std::string_view request_url) {
  request_url = request_url.substr(0, request_url.find_first_of("?#"));
  if (request_url.size() > kOriginPrefix.size() && request_url.starts_with(kOriginPrefix)) {
    return std::string(request_url.substr(kOriginPrefix.size()));
  }
  return {};
}

// Both slash kinds separate components, and empty and "." components are dropped: "a//./b\c"
// becomes "/a/b/c".
std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t begin = 0;
  // `begin` may equal the size, for an empty path or after a trailing separator; that last round
  // sees an empty component and then ends the loop.
  while (begin <= path.size()) {
    std::size_t end = path.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(begin, end - begin);
    if (!component.empty() && component != ".") key.append("/").append(component);
    begin = end + 1;
  }
  return key.empty() ? "/" : key;
}

Result<ServedAsset> resolve_asset(std::string_view requested, const AssetLookup& lookup) {
  // One trailing slash goes before decoding, so "docs/" and "docs" try the same candidates and "/"
  // ends up as the start page.
  if (requested.ends_with('/')) requested.remove_suffix(1);
  std::string path = web::percent_decode_utf8(requested);
  if (path.empty()) {
    path = kStartPage;
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // The order decides which file wins: "docs" tries /docs, /docs.html, /docs/index.html and
  // finally /index.html. That last one lets routes that exist only in the page's script load the
  // app, so the error below is reached only when the start page is missing too.
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", std::string(kStartPage)};
  for (const std::string& candidate : candidates) {
    const std::string key = asset_key(candidate);
    std::optional<engine::Bytes> bytes = lookup(key);
    if (!bytes) continue;
    if (ends_with_html(key)) {
      std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      // `text` views the old buffer, so it must not be used after this assignment.
      if (!base::is_valid_utf8(text)) *bytes = to_bytes(base::repair_utf8(text));
    }
    // The type must be worked out before the bytes are moved away. It uses the requested path, not
    // the key that matched.
    std::string mime = mime_type_for(*bytes, path);
    return ServedAsset{std::move(*bytes), std::move(mime)};
  }
  return Error{"asset not found: " + path};
}

// The match is case-sensitive, and anything unknown counts as HTML: "v1.2/app" yields the
// extension "2/app" and so text/html. Without a dot the whole path is looked up.
std::string_view mime_type_for_extension(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  const std::size_t dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [ext, mime] : kTable) {
    if (ext == extension) return mime;
  }
  return "text/html";
}

// Detection from the bytes wins over the extension, with two exceptions. SVG files go straight to
// the table, and a plain-text result is too vague to use, so a script detected as text in "app.js"
// still becomes text/javascript.
std::string mime_type_for(const engine::Bytes& bytes, std::string_view path) {
  if (!path.ends_with(".svg")) {
    if (auto detected = web::detect_mime_type(std::span<const std::uint8_t>(bytes));
        detected && *detected != "text/plain") {
      return std::string(*detected);
    }
  }
  return std::string(mime_type_for_extension(path));
}

engine::SchemeResponse serve_local_origin(std::string_view request_url, std::string_view window_origin,
                                          const AssetLookup& lookup) {
  engine::SchemeResponse response;
  auto asset = resolve_asset(request_path(request_url), lookup);
  if (!asset) {
    response.status = 500;
    response.headers.append("Content-Type", "text/plain");
    // The failure carries the allowed origin as well, so the page can read the message.
    response.headers.append("Access-Control-Allow-Origin", std::string(window_origin));
    response.body = to_bytes(asset.error().message);
    return response;
  }
  response.status = 200;
  response.headers.append("Access-Control-Allow-Origin", std::string(window_origin));
  response.headers.append("Content-Type", std::move(asset->mime_type));
  response.body = std::move(asset->bytes);
  return response;
}

std::string window_origin(const web::Url& initial_url, engine::SchemeUrlForm form, bool use_https_scheme) {
  const std::string_view scheme = initial_url.scheme();
  // A data: page has an opaque origin, which browsers write as the word null.
  if (scheme == "data") return "null";
  if ((scheme == "http" || scheme == "https") && initial_url.host_kind() != web::HostKind::None) {
    return std::string(scheme) + "://" + initial_url.host();
  }
  return engine::custom_scheme_origin(scheme, form, use_https_scheme);
}

}  // namespace vorlena::local_origin
