// Where WebKitGTK does not do what the shell needs, and what the shell does
// instead. Each workaround says the engine version it was seen with, what
// goes wrong without it and when it can go; look at each again when the
// engine is updated. One that cannot leave its neighbours (the history keys
// in browser_shortcuts.cpp) carries the same "Engine workaround" heading
// where it is.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace vorlena::platform::gtk {

// Engine workaround (WebKitGTK 2.50.6, 2026-12): a custom-scheme response
// takes its MIME type only from webkit_uri_scheme_response_set_content_type;
// a Content-Type among the response's headers is ignored, and the page would
// see every answer as the engine's guess. The header's media type (without
// its parameters) is set as the response's type; `content_type` is a value
// held by a header map (a NUL follows it there). Check again with each
// WebKitGTK update; remove when the engine reads the type from the header.
void set_response_media_type(WebKitURISchemeResponse* response, std::string_view content_type);

// Engine workaround (WebKitGTK 2.50.6, 2026-12): the API has no per-view
// colour scheme; the engine answers prefers-color-scheme from the GTK
// settings of the view's screen. The preference is set there, so it holds
// for every view on that screen. Remove when the oldest supported WebKitGTK
// offers a per-view colour scheme.
void set_screen_color_scheme(GtkWidget* view, engine::Theme theme);

// Engine workaround (WebKitGTK 2.50.6, 2026-12): the API has no setting that
// keeps the engine from handling file drops (it hands the files to the page
// or opens them). The engine's handlers of the four drag signals, connected
// when the view was made, are blocked, and each of the shell's own handlers
// stops the signal's emission before the engine's class handler runs.
// Remove when the oldest supported WebKitGTK can be told to leave drops to
// the application.
void block_engine_drop_handlers(WebKitWebView* view);

// Engine workaround (WebKitGTK 2.50.6, 2026-12): the webkit2gtk-4.1 API hands
// a script message over as a WebKitJavascriptResult, deprecated since 2.40
// with no replacement in this API. Its value, owned by `result`. Remove when
// the shell moves to the webkitgtk-6.0 API, whose script messages come as a
// JSCValue.
JSCValue* script_message_value(WebKitJavascriptResult* result);

// Engine workaround (WebKitGTK 2.50.6, 2026-12): the engine reports a
// download whose server closed the connection early (fewer bytes than its
// Content-Length) as finished, not failed. The bytes received and expected
// of such a download; none for a complete one, or one whose length cannot be
// checked (no Content-Length, or a Content-Encoding the transport decoded).
// Check again with each WebKitGTK update; remove when the engine reports a
// short body as a failure.
struct ShortDownload {
  guint64 received;
  guint64 expected;
};
std::optional<ShortDownload> download_cut_short(WebKitDownload* download);

}  // namespace vorlena::platform::gtk
