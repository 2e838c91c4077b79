#include "platform/gtk/browser/error_pages.h"

#include "platform/gtk/translate.h"

namespace vorlena::platform::gtk {
namespace {

// Light and dark follow the desktop (the window's colour scheme); the button
// takes the focus so that Enter tries again.
constexpr std::string_view kStyle =
    "<style>"
    ":root{color-scheme:light dark;font:15px/1.5 system-ui,sans-serif}"
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center}"
    "main{max-width:34em;padding:2em}"
    "h1{font-size:1.4em;font-weight:600;margin:0 0 .6em}"
    ".address{font-family:monospace;overflow-wrap:anywhere;opacity:.8}"
    ".detail{font-size:.85em;opacity:.6}"
    "button{font:inherit;padding:.4em 1.2em;margin-top:.8em}"
    "</style>";

// The button loads the address again in place of this page (its history
// entry stays the address's own); it has the focus, so Enter presses it.
constexpr std::string_view kReloadScript =
    "<script>const reload=document.getElementById('reload');"
    "reload.addEventListener('click',()=>location.replace(reload.dataset.address));reload.focus()</script>";

std::string reload_button(std::string_view url, std::string_view label) {
  std::string button = "<button id=\"reload\" data-address=\"" + escape_html(url) + "\">";
  button += escape_html(label);
  button += "</button>";
  return button;
}

std::string_view reason(NavigationFailure failure) {
  switch (failure) {
    case NavigationFailure::ConnectionRefused:
      return _("The server refused the connection. It may not be working at the moment.");
    case NavigationFailure::HostNotFound: return _("The server was not found. Check the address and the connection.");
    case NavigationFailure::TimedOut: return _("The server took too long to answer.");
    case NavigationFailure::NetworkUnreachable: return _("There is no connection to the internet.");
    case NavigationFailure::Certificate:
      return _("The connection is not secure: the server's certificate is not valid.");
    case NavigationFailure::Other: break;
  }
  return _("The page could not be loaded.");
}

// A paragraph of the shell's own text (a translation is text, never markup).
std::string paragraph(std::string_view text) { return "<p>" + escape_html(text) + "</p>"; }

std::string page(std::string_view id, std::string_view title, std::string body) {
  // TRANSLATORS: the language code of these texts, for the pages the window shows in place of one that failed.
  std::string html = "<!doctype html><html lang=\"" + escape_html(C_("html lang", "en"));
  html += "\"><head><meta charset=\"utf-8\"><title>";
  html += escape_html(title);
  html += "</title>";
  html += kStyle;
  html += "</head><body id=\"";
  html += id;
  html += "\"><main><h1>";
  html += escape_html(title);
  html += "</h1>";
  html += body;
  html += "</main>";
  html += kReloadScript;
  html += "</body></html>";
  return html;
}

}  // namespace

bool is_network_failure(NavigationFailure failure) {
  switch (failure) {
    case NavigationFailure::ConnectionRefused:
    case NavigationFailure::HostNotFound:
    case NavigationFailure::TimedOut:
    case NavigationFailure::NetworkUnreachable: return true;
    case NavigationFailure::Certificate:
    case NavigationFailure::Other: break;
  }
  return false;
}

std::string escape_html(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      case '\0': escaped += "\xEF\xBF\xBD"; break;  // U+FFFD, as the HTML parser would
      default: escaped += c;
    }
  }
  return escaped;
}

std::string failed_navigation_page(NavigationFailure failure, std::string_view url, std::string_view engine_text) {
  std::string body = "<p class=\"address\">" + escape_html(url) + "</p>";
  body += paragraph(reason(failure));
  if (!engine_text.empty()) body += "<p class=\"detail\">" + escape_html(engine_text) + "</p>";
  if (is_network_failure(failure)) body += paragraph(_("It will be tried again by itself when the connection is back."));
  body += reload_button(url, _("Try again"));
  return page("navigation-failed", _("The page could not be opened"), std::move(body));
}

std::string stopped_page(std::string_view url) {
  std::string body = "<p class=\"address\">" + escape_html(url) + "</p>";
  body += paragraph(_("The page closed unexpectedly several times in a row."));
  body += reload_button(url, _("Reload"));
  return page("page-stopped", _("The page stopped working"), std::move(body));
}

}  // namespace vorlena::platform::gtk
