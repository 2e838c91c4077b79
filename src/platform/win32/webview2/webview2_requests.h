// Custom-scheme requests intercepted from WebView2 as the core's scheme
// requests, and the core's answers as the engine's responses.
#pragma once

#include <windows.h>

#include <string>

#include "WebView2.h"
#include "engine/scheme_records.h"
#include "base/result.h"
#include "platform/win32/webview2/com.h"

namespace vorlena::platform::win32 {

// Reads `stream` from where it stands to its end (a null stream is empty).
// Error: the stream's failure, as the system words it.
Result<engine::Bytes> read_to_end(IStream* stream);

// Method, every header and the whole body of `request`; the URL is `url`
// (the address as the core's handler sees it).
Result<engine::SchemeRequest> scheme_request_from(ICoreWebView2WebResourceRequest* request, std::string url);

// A read-only stream over `body` that owns it: the engine reads the core's
// bytes in place, so a large body is copied only by the engine's own read.
ComRef<IStream> response_body_stream(engine::ResponseBody body);

// "Name: value" lines joined with CRLF, as the response factory takes them.
std::wstring response_header_block(const engine::HeaderMap& headers);

// The status line's reason phrase for `status` ("OK", "Not Found", ...).
const wchar_t* reason_phrase(int status);

}  // namespace vorlena::platform::win32
