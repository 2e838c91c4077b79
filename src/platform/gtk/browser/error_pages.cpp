/*
 * Builds the HTML for a failed load and for a page that keeps stopping. The failure kind selects a
 * translated reason and decides whether an automatic retry is announced. The failed page's body is
 * put together here piece by piece, then wrapped by the engine's shell_page; the stopped page only
 * supplies texts to the engine's own builder. Nothing is kept between calls.
 */
#include "platform/gtk/browser/error_pages.h"

#include "platform/gtk/translate.h"

namespace vorlena::platform::gtk {
namespace {

// TRANSLATORS: the language code of these texts, for the pages the window shows in place of one that failed.
std::string_view language() { return C_("html lang", "en"); }

// Other, and a value outside the enum, leave the switch and get the general sentence at the end.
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

}  // namespace

// A refused certificate counts as false: the network coming back does not make it valid.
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

std::string failed_navigation_page(NavigationFailure failure, std::string_view url, std::string_view engine_text) {
  std::string body = "<p class=\"address\">" + escape_html(url) + "</p>";
  body += engine::html_paragraph(reason(failure));
  // The address and the engine's text go into literal markup, so they are escaped here; an empty
  // engine text adds no paragraph.
  if (!engine_text.empty()) body += "<p class=\"detail\">" + escape_html(engine_text) + "</p>";
  // This sentence is a promise to the user, so whatever retries has to cover the same failures as
  // is_network_failure().
  if (is_network_failure(failure))
    body += engine::html_paragraph(_("It will be tried again by itself when the connection is back."));
  body += engine::reload_button(url, _("Try again"));
  return engine::shell_page("navigation-failed", language(), _("The page could not be opened"), std::move(body));
}

std::string stopped_page(std::string_view url) {
  return engine::stopped_page(url, {.language = language(),
                                    .title = _("The page stopped working"),
                                    .explanation = _("The page closed unexpectedly several times in a row."),
                                    .reload = _("Reload")});
}

}  // namespace vorlena::platform::gtk
