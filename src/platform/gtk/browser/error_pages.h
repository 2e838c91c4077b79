// The pages the window shows in place of a document the engine could not
// show: a navigation that failed, and a page whose web process stopped again
// right after it was reloaded. Small HTML in the user's language (the
// shell's catalogue; English without one); every inserted text is escaped,
// translations too. No GTK, no engine: only the catalogue's lookup.
#pragma once

#include <string>
#include <string_view>

#include "engine/window_rules/shell_pages.h"

namespace vorlena::platform::gtk {

// Why a navigation failed, in the words the page tells the user.
enum class NavigationFailure {
  ConnectionRefused,   // nothing answers at that address
  HostNotFound,        // the name does not resolve
  TimedOut,            // the server did not answer in time
  NetworkUnreachable,  // no route: the computer is offline
  Certificate,         // the server's certificate was refused
  Other,               // anything else the engine reports
};

// Whether another try may succeed once the network comes back.
bool is_network_failure(NavigationFailure failure);

// Text made safe for HTML element content and quoted attribute values.
using engine::escape_html;

// The page shown for a failed navigation to `url`: what failed, the address,
// the reason, the engine's own text as a detail, and a Try again button that
// reloads the address.
std::string failed_navigation_page(NavigationFailure failure, std::string_view url, std::string_view engine_text);

// The page shown when the page at `url` stopped working again soon after the
// shell reloaded it, with a Reload button.
std::string stopped_page(std::string_view url);

}  // namespace vorlena::platform::gtk
