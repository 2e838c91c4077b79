// The local origin: the shell's own origin ("desk"), which answers every
// request from the files compiled into the program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/custom_scheme.h"
#include "engine/scheme_records.h"
#include "base/result.h"
#include "web/url.h"

namespace vorlena::local_origin {

// Looks an asset up by its exact key ("/index.html"): the decompressed bytes,
// or nothing when the key is absent or its stored bytes do not decompress.
using AssetLookup = std::function<std::optional<engine::Bytes>(std::string_view key)>;

struct ServedAsset {
  engine::Bytes bytes;
  std::string mime_type;
};

// The path of a local-origin request URL as the handler sees it
// (`desk://localhost/a/b?q` gives "/a/b"); empty for any other URL.
std::string request_path(std::string_view request_url);

// The asset key of a path: its components split at "/" and "\", without
// empty and "." components, joined after a leading "/".
std::string asset_key(std::string_view path);

// Finds the asset for a request path, falling back to "<path>.html",
// "<path>/index.html" and the start page; fails with "asset not found: {}".
Result<ServedAsset> resolve_asset(std::string_view path, const AssetLookup& lookup);

// The MIME type of `bytes` requested as `path`: the file signature first,
// the extension for ".svg" and for what the signature calls plain text.
std::string mime_type_for(const engine::Bytes& bytes, std::string_view path);
std::string_view mime_type_for_extension(std::string_view path);

// Answers one request; the method, headers and body do not matter.
engine::SchemeResponse serve_local_origin(std::string_view request_url, std::string_view window_origin,
                                          const AssetLookup& lookup);

// The origin a web view's local-origin responses name as allowed, fixed from
// the web view's initial URL when the web view is created.
std::string window_origin(const web::Url& initial_url, engine::SchemeUrlForm form, bool use_https_scheme);

}  // namespace vorlena::local_origin
