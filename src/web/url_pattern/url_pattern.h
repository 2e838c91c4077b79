// URL patterns after the WHATWG URL Pattern standard: a pattern is compiled
// from a constructor string (with an optional base URL) or from a dictionary
// of components, and matched against URLs with test() and exec().
//
// Regular-expression groups in a pattern are compiled by EcmaRegex
// (web/ecma_regex.h) in unicode-sets mode, as the standard asks; see that
// header for the limits of the matcher (no \p{...} property escapes, case
// folding beyond Latin, Greek and Cyrillic, step and depth limits).
//
// Further limits of this implementation:
// - Name code points of ":name" parts follow an approximation of ID_Start and
//   ID_Continue: ASCII per the standard, and any non-ASCII code point outside
//   the blocks of punctuation, symbols, emoji, spaces, controls and private
//   use.
// - Inputs are UTF-8; JavaScript lone surrogates have no UTF-8 form, and a
//   caller that has them must substitute U+FFFD first (as a JavaScript
//   USVString conversion does).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace vorlena::web {

class Url;
class EcmaRegex;

// The dictionary form of a pattern or of an input (URLPatternInit). An absent
// member is not the same as an empty one.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// What one component matched: the component's input and its groups in
// pattern order. A group that took no part in the match has no value.
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;

  const std::optional<std::string>* group(std::string_view name) const;
};

// An input to match: a URL string or a dictionary.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;  // the input, and the base URL string when one was given
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  enum Component : std::size_t {
    Protocol,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
    kComponentCount
  };

  // new URLPattern(input, baseURL, options): a constructor string such as
  // "https://*.example.com/app/*", resolved against `base_url` when given.
  static Result<UrlPattern> create(std::string_view pattern, std::optional<std::string_view> base_url = std::nullopt,
                                   const UrlPatternOptions& options = {});
  // new URLPattern(init, options).
  static Result<UrlPattern> create(const UrlPatternInit& init, const UrlPatternOptions& options = {});

  // Whether the parsed URL matches every component. Never fails.
  bool test(const Url& url) const;
  // test(input, baseURL): an input that is not a URL (or a base URL that does
  // not parse) does not match; an error only for a dictionary given together
  // with a base URL, as the standard throws there.
  Result<bool> test(const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;
  // exec(input, baseURL): the match result, or nothing when it does not match.
  Result<std::optional<UrlPatternResult>> exec(const UrlPatternInput& input,
                                               std::optional<std::string_view> base_url = std::nullopt) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;

  // The normalised pattern string of each component (pattern.protocol etc.).
  const std::string& protocol() const { return component(Protocol).pattern; }
  const std::string& username() const { return component(Username).pattern; }
  const std::string& password() const { return component(Password).pattern; }
  const std::string& hostname() const { return component(Hostname).pattern; }
  const std::string& port() const { return component(Port).pattern; }
  const std::string& pathname() const { return component(Pathname).pattern; }
  const std::string& search() const { return component(Search).pattern; }
  const std::string& hash() const { return component(Hash).pattern; }
  // Whether any component uses a custom regular-expression group.
  bool has_regexp_groups() const;

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  ~UrlPattern();

  // One compiled component; public so that the implementation's helpers can
  // build it, not part of the API.
  struct CompiledComponent {
    enum class Kind { Wildcard, Exact, Regex };
    std::string pattern;        // the pattern string
    std::string regexp_source;  // the generated regular expression
    std::vector<std::string> group_names;
    std::shared_ptr<const EcmaRegex> regex;
    Kind kind = Kind::Regex;  // Wildcard and Exact skip the regular expression
    std::string exact;        // Exact: the text to compare (folded when ignore_case)
    bool ignore_case = false;
    bool has_regexp_groups = false;

    bool match(std::string_view input, UrlPatternComponentResult* result) const;
  };
  using Components = std::array<CompiledComponent, kComponentCount>;

 private:
  explicit UrlPattern(Components components);
  const CompiledComponent& component(Component c) const { return components_[c]; }
  bool match_values(const std::array<std::string, kComponentCount>& values, UrlPatternResult* result) const;

  Components components_;
};

}  // namespace vorlena::web
