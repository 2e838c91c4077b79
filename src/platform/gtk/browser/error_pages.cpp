#include "platform/gtk/browser/error_pages.h"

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
  button += label;
  button += "</button>";
  return button;
}

std::string_view reason(NavigationFailure failure) {
  switch (failure) {
    case NavigationFailure::ConnectionRefused:
      return "El servidor rechazó la conexión. Puede que no esté funcionando en este momento.";
    case NavigationFailure::HostNotFound:
      return "No se encontró el servidor. Comprueba la dirección y la conexión a Internet.";
    case NavigationFailure::TimedOut: return "El servidor tardó demasiado en responder.";
    case NavigationFailure::NetworkUnreachable: return "No hay conexión a Internet.";
    case NavigationFailure::Certificate: return "La conexión no es segura: el certificado del servidor no es válido.";
    case NavigationFailure::Other: break;
  }
  return "No se pudo cargar la página.";
}

std::string page(std::string_view id, std::string_view title, std::string body) {
  std::string html = "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>";
  html += title;
  html += "</title>";
  html += kStyle;
  html += "</head><body id=\"";
  html += id;
  html += "\"><main><h1>";
  html += title;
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
  std::string body = "<p class=\"address\">" + escape_html(url) + "</p><p>";
  body += reason(failure);
  body += "</p>";
  if (!engine_text.empty()) body += "<p class=\"detail\">" + escape_html(engine_text) + "</p>";
  if (is_network_failure(failure)) body += "<p>Se volverá a intentar automáticamente cuando vuelva la conexión.</p>";
  body += reload_button(url, "Reintentar");
  return page("navigation-failed", "No se pudo abrir la página", std::move(body));
}

std::string stopped_page(std::string_view url) {
  std::string body = "<p class=\"address\">" + escape_html(url) + "</p>";
  body += "<p>La página se cerró de forma inesperada varias veces seguidas.</p>";
  body += reload_button(url, "Recargar");
  return page("page-stopped", "La página dejó de funcionar", std::move(body));
}

}  // namespace vorlena::platform::gtk
