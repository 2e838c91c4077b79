#include "engine/window_rules/shell_pages.h"

namespace vorlena::engine {
namespace {

// Light and dark follow the desktop (the window's colour scheme); the button
// takes the focus so that Enter presses it.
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

}  // namespace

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

std::string html_paragraph(std::string_view text) { return "<p>" + escape_html(text) + "</p>"; }

std::string reload_button(std::string_view url, std::string_view label) {
  std::string button = "<button id=\"reload\" data-address=\"" + escape_html(url) + "\">";
  button += escape_html(label);
  button += "</button>";
  return button;
}

std::string shell_page(std::string_view id, std::string_view language, std::string_view title, std::string body) {
  std::string html = "<!doctype html><html lang=\"" + escape_html(language);
  html += "\"><head><meta charset=\"utf-8\"><title>";
  html += escape_html(title);
  html += "</title>";
  html += kStyle;
  html += "</head><body id=\"";
  html += escape_html(id);
  html += "\"><main><h1>";
  html += escape_html(title);
  html += "</h1>";
  html += body;
  html += "</main>";
  html += kReloadScript;
  html += "</body></html>";
  return html;
}

std::string stopped_page(std::string_view url, const StoppedPageTexts& texts) {
  std::string body = "<p class=\"address\">" + escape_html(url) + "</p>";
  body += html_paragraph(texts.explanation);
  body += reload_button(url, texts.reload);
  return shell_page("page-stopped", texts.language, texts.title, std::move(body));
}

}  // namespace vorlena::engine
