#include "platform/gtk/webkit/webkit_workarounds.h"

#include <libsoup/soup.h>

namespace vorlena::platform::gtk {

void set_response_media_type(WebKitURISchemeResponse* response, std::string_view type) {
  // The header map ends every value with a NUL: without parameters the value
  // is handed over as it is.
  const auto end = type.find(';');
  if (end == std::string_view::npos) return webkit_uri_scheme_response_set_content_type(response, type.data());
  const std::string media(type.substr(0, end));
  webkit_uri_scheme_response_set_content_type(response, media.c_str());
}

void set_screen_color_scheme(GtkWidget* view, engine::Theme theme) {
  GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(view));
  const gboolean dark = theme == engine::Theme::Dark;
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  // GTK loads the whole theme again on every write of the setting, also of
  // the value it holds (about 11 ms of the start on the first view).
  if (current != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void block_engine_drop_handlers(WebKitWebView* view) {
  for (const char* signal : {"drag-motion", "drag-leave", "drag-drop", "drag-data-received"}) {
    g_signal_handlers_block_matched(view, G_SIGNAL_MATCH_ID, g_signal_lookup(signal, GTK_TYPE_WIDGET), 0, nullptr,
                                    nullptr, nullptr);
  }
}

JSCValue* script_message_value(WebKitJavascriptResult* result) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::optional<ShortDownload> download_cut_short(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return std::nullopt;
  const guint64 expected = webkit_uri_response_get_content_length(response);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (expected == 0 || (headers && soup_message_headers_get_one(headers, "Content-Encoding"))) return std::nullopt;
  const guint64 received = webkit_download_get_received_data_length(download);
  if (received >= expected) return std::nullopt;
  return ShortDownload{received, expected};
}

}  // namespace vorlena::platform::gtk
