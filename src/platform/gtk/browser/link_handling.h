// Which program a top-level link belongs to: the engine, another program of
// the desktop (mailto:, tel:, and every scheme the engine cannot load), or
// none (schemes that are never handed to another program). Plain C++: the
// unit tests take it as it is.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorlena::platform::gtk {

enum class LinkHandling {
  Engine,        // the engine loads it (web schemes, data:, file: and the shell's own)
  OtherProgram,  // handed to the desktop's handler for its scheme, if the user agrees
  Nobody,        // dropped: javascript: and what is no URL never leave the engine
};

struct LinkTarget {
  LinkHandling handling;
  std::string scheme;  // lower case
};

// `registered` says whether the shell registered a scheme with the engine.
LinkTarget link_target(std::string_view url, const std::function<bool(std::string_view scheme)>& registered);

}  // namespace vorlena::platform::gtk
