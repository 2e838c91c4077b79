// Shell-style glob patterns for window and web-view labels.
#pragma once

#include <string_view>

namespace vorlena::shell {

// True when `pattern` matches the whole of `text`, case-sensitively, one
// character (UTF-8 code point) at a time:
//   *        any run of characters, the empty run included
//   ?        any one character
//   [abc]    one character of the class; ranges such as [a-z]; "]" right
//            after "[" or "[!" is a member, and so is "-" first or last
//   [!abc]   one character not in the class
// There is no escape character: [*], [?] and [[] match those characters.
// A "[" without a closing "]" is an ordinary character, as in POSIX shells.
// A range whose ends are reversed ([z-a]) contains nothing.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace vorlena::shell
