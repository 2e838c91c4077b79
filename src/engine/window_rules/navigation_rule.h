// Which top-level navigations a window lets its engine make, on both
// platforms: none to a file: URL. A file dropped on the engine (its own drop
// handling, where the shell could not take the drop over) or a page's link
// must never turn the service's window into a view of the user's files.
#pragma once

#include <string_view>

namespace vorlena::engine {

// False for a URL whose scheme is "file" (as the URL standard reads it:
// leading spaces, tabs and case aside); true for every other text, also for
// one that is no URL (the engine refuses it itself).
bool top_level_navigation_allowed(std::string_view url);

}  // namespace vorlena::engine
