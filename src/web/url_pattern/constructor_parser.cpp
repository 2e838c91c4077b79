// The constructor string parser: a string like "https://*.example.com/app/*" as a URLPatternInit.
#include "web/url_pattern/constructor_parser.h"

#include <algorithm>

#include "base/utf8.h"
#include "web/url_pattern/canonicalize.h"
#include "web/url_pattern/component.h"
#include "web/url_pattern/shared.h"
#include "web/url_pattern/tokenizer.h"

namespace vorlena::web {

namespace {

// Splits a constructor string into URL components with a state machine over its tokens. parse()
// walks the tokens and looks for the delimiters that end the current state; change_state() then
// stores the text since component_start_ in the result and moves on. When only a later token shows
// what the earlier ones were, the parser rewinds to component_start_ and reads them again in the
// right state. The position, the start of the component and the step all change together, so state
// changes go through the helpers.
class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input) : input_(base::decode_utf8(input)) {}

  Result<UrlPatternInit> parse() {
    tokens_ = *tokenize(input_, TokenizePolicy::Lenient);
    while (index_ < tokens_.size()) {
      // The step is 1 unless this round changes state or rewinds. Those set index_ themselves and
      // make the step 0, so the token at the new position is not skipped.
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        // No protocol suffix was found, so the string is relative. It is read again from the
        // start, and its first token picks the component: "?a" starts in Search after the "?",
        // while "/a" starts in Pathname with the slash kept.
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::Authority) {
          rewind_and_set_state(State::Hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::Open) {
        // Delimiters inside "{...}" belong to the group and must not end a component, so tokens
        // are skipped until the depth is back at 0.
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      switch (state_) {
        case State::Init:
          // The Protocol state meets the same ":" again after the rewind and does the actual
          // change of state there.
          if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
          break;
        case State::Protocol:
          if (is_protocol_suffix()) {
            // This has to run before change_state(), which moves component_start_ and index_ past
            // the protocol text it compiles. The flag it sets also decides the next state below.
            if (auto r = compute_protocol_matches_special_scheme(); !r) return r.error();
            State next = State::Pathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next = State::Authority;
              // Skips the ":" and both slashes. Without slashes only the ":" is skipped, and the
              // authority is still expected if the protocol can match a special scheme.
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next = State::Authority;
            }
            change_state(next, skip);
          }
          break;
        case State::Authority:
          if (is_identity_terminator()) {
            rewind_and_set_state(State::Username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::Hostname);
          }
          break;
        case State::Username:
          if (is_password_prefix()) {
            change_state(State::Password, 1);
          } else if (is_identity_terminator()) {
            change_state(State::Hostname, 1);
          }
          break;
        case State::Password:
          if (is_identity_terminator()) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          // Colons inside an IPv6 address do not start a port: in "[::1]:80" only the last one is
          // seen at depth 0.
          if (is_special_char("[")) {
            ++ipv6_depth_;
          } else if (is_special_char("]")) {
            --ipv6_depth_;
          } else if (is_special_char(":") && ipv6_depth_ == 0) {
            change_state(State::Port, 1);
          } else if (is_pathname_start()) {
            // A skip of 0 keeps the "/" as part of the pathname, unlike "?" and "#", which are
            // dropped.
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Port:
          if (is_pathname_start()) {
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Pathname:
          if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Hash:
        case State::Done: break;
      }
      index_ += increment_;
    }
    // A hostname without a port means the empty port, not an unspecified one. This also applies to
    // the empty hostname that change_state() fills in.
    if (result_.hostname && !result_.port) result_.port = "";
    return result_;
  }

 private:
  enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

  // Init, Authority and Done have no member of their own, so leaving them stores nothing.
  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::Protocol: return &result_.protocol;
      case State::Username: return &result_.username;
      case State::Password: return &result_.password;
      case State::Hostname: return &result_.hostname;
      case State::Port: return &result_.port;
      case State::Pathname: return &result_.pathname;
      case State::Search: return &result_.search;
      case State::Hash: return &result_.hash;
      default: return nullptr;
    }
  }

  void change_state(State next, std::size_t skip) {
    // The text must be cut before index_ and component_start_ move below.
    if (auto* f = field(state_)) *f = make_component_string();
    if (state_ != State::Init && next != State::Done) {
      const bool before_host = state_ == State::Protocol || state_ == State::Authority || state_ == State::Username ||
                               state_ == State::Password;
      const bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
      if (before_host &&
          (next == State::Port || next == State::Pathname || next == State::Search || next == State::Hash) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (before_path && (next == State::Search || next == State::Hash) && !result_.pathname) {
        // A special URL has at least "/" as its path, while other URLs can have an empty one.
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_path || state_ == State::Pathname) && next == State::Hash && !result_.search) result_.search = "";
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }

  // Clamps to the last token, so looking ahead for "//" near the end of the string stays in range.
  const Token& safe_token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }

  bool is_non_special_pattern_char(std::size_t i, std::string_view value) const {
    const Token& t = safe_token(i);
    if (t.value != value) return false;
    // The type matters as well as the text: a "?" or ":" that the tokenizer read as pattern syntax
    // has another type and is not a plain delimiter.
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
  }
  bool is_special_char(std::string_view value) const { return is_non_special_pattern_char(index_, value); }
  bool is_protocol_suffix() const { return is_special_char(":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(index_ + 1, "/") && is_non_special_pattern_char(index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_special_char("@"); }
  bool is_password_prefix() const { return is_special_char(":"); }
  bool is_pathname_start() const { return is_special_char("/"); }
  bool is_hash_prefix() const { return is_special_char("#"); }
  bool is_search_prefix() const {
    if (is_special_char("?")) return true;
    // A "?" read as a modifier still starts the search if nothing before it can be modified. In
    // "/a?b" it follows a plain character and starts the search; in "/:id?" it follows a name and
    // makes that group optional.
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const Token& previous = safe_token(index_ - 1);
    return !(previous.type == TokenType::Name || previous.type == TokenType::Regexp ||
             previous.type == TokenType::Close || previous.type == TokenType::Asterisk);
  }

  std::string make_component_string() const {
    const std::size_t end = tokens_[std::min(index_, tokens_.size() - 1)].index;
    const std::size_t start = safe_token(component_start_).index;
    // Token indices are offsets into input_, so the text is cut from the input itself and keeps
    // its escapes, braces and modifiers for the later compilation.
    return utf8_substr(input_, start, std::max(start, end));
  }

  Result<void> compute_protocol_matches_special_scheme() {
    // The protocol may itself be a pattern, so it is compiled and tried on the special schemes:
    // "http{s}?" matches "http" and "https". A protocol that does not compile fails the whole
    // parse.
    auto component = compile_component(make_component_string(), canonicalize_protocol, kDefaultOptions);
    if (!component) return component.error();
    for (auto scheme : kSpecialSchemes) {
      if (component->match(scheme, nullptr)) {
        protocol_matches_special_scheme_ = true;
        break;
      }
    }
    return {};
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // Both positions count tokens, not characters; component_start_ is the first token of the
  // component being read.
  std::size_t component_start_ = 0, index_ = 0, increment_ = 1;
  int group_depth_ = 0, ipv6_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::Init;
};

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(input).parse();
}

}  // namespace vorlena::web
