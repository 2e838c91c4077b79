// The pattern string parser: a component's pattern string as a list of parts.
#include "web/url_pattern/pattern_parser.h"

#include <algorithm>

#include "base/utf8.h"
#include "web/url_pattern/generate.h"
#include "web/url_pattern/tokenizer.h"

namespace vorlena::web {

namespace {

// Turns a component's pattern string into a list of parts. parse_pattern_string tokenizes the
// input and hands the tokens to PatternParser, which walks them once, left to right, with index_
// as its cursor. Plain characters collect in pending_ and become one encoded fixed part as soon as
// a group, a modified brace group or the end is reached, so parts_ keeps the order of the pattern.
// Helpers that can fail return false and leave their message in error_, which parse() wraps. A
// parser serves one run, since parse() moves parts_ out.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options, const Encoder& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  // Each round first tries a character followed directly by a group, because that character may be
  // the group's prefix. With prefix "/", "/foo/:id" collects "/foo" in pending_, then reads "/"
  // together with the name, giving a fixed part "/foo" and a group "id" with prefix "/".
  Result<std::vector<Part>> parse() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        // Only the configured prefix character attaches to the group. In "a:id" the "a" is
        // ordinary text and has to join pending_ before the flush below, or it would end up after
        // the group.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        if (!flush_pending()) return Error{error_};
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, "", modifier)) return Error{error_};
        continue;
      }
      // A character consumed above without a group after it must be kept here or it would be lost.
      // An escaped character is never taken as a prefix, so the slash of "\/:id" stays fixed text.
      const Token* fixed = char_token ? char_token : try_consume(TokenType::EscapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      // Braces hold text, at most one group, then text. A second group or a nested "{" leaves a
      // token other than Close at the cursor and fails.
      if (try_consume(TokenType::Open)) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (!try_consume(TokenType::Close)) return fail_at("expected '}'");
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier)) return Error{error_};
        continue;
      }
      if (!flush_pending()) return Error{error_};
      // What remains is the end or a token out of place, such as the "?" in "a?", where a modifier
      // follows plain text.
      if (!try_consume(TokenType::End)) return fail_at("unexpected character");
    }
    return std::move(parts_);
  }

 private:
  Error fail_at(const std::string& what) {
    // The cursor may stand past the last token, so it is clamped. The subtraction relies on the
    // list not being empty, which the tokenizer's closing End token ensures.
    const Token& t = tokens_[std::min(index_, tokens_.size() - 1)];
    return Error{what + " at index " + std::to_string(t.index)};
  }

  // Moves the cursor only on a match. The returned pointer stays valid because tokens_ does not
  // change after construction.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  // An asterisk counts as a modifier only directly after a group or brace: in "**" the first is
  // the wildcard and the second its modifier.
  const Token* try_consume_modifier() {
    const Token* t = try_consume(TokenType::OtherModifier);
    return t ? t : try_consume(TokenType::Asterisk);
  }
  // After a name an asterisk is left alone for try_consume_modifier, so ":id*" is a repeated named
  // group and not a name followed by a wildcard.
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* t = try_consume(TokenType::Regexp);
    if (!name && !t) t = try_consume(TokenType::Asterisk);
    return t;
  }
  std::string consume_text() {
    std::string out;
    while (true) {
      const Token* t = try_consume(TokenType::Char);
      if (!t) t = try_consume(TokenType::EscapedChar);
      if (!t) return out;
      out += t->value;
    }
  }

  bool encode(std::string_view text, std::string& out) {
    auto r = encode_(text);
    if (!r) {
      error_ = r.error().message;
      return false;
    }
    out = std::move(*r);
    return true;
  }

  // Encodes the collected run as a whole, so the encoder sees "/foo" and not single characters.
  bool flush_pending() {
    if (pending_.empty()) return true;
    Part part;
    if (!encode(pending_, part.value)) return false;
    pending_.clear();
    // Text the URL parser drops (tabs, line breaks) encodes to nothing. An
    // empty fixed part would still count as a neighbour when the pattern
    // string is generated, and turn ":id<tab>*?" into ":id*?", which does not
    // parse; without it the pattern reads as if the text had never been there.
    if (part.value.empty()) return true;
    parts_.push_back(std::move(part));
    return true;
  }

  bool add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard, std::string suffix,
                const Token* modifier_token) {
    Modifier modifier = Modifier::None;
    if (modifier_token) {
      // The tokenizer gives modifiers only the values "?", "*" and "+", so the last case is "+".
      modifier = modifier_token->value == "?"   ? Modifier::Optional
                 : modifier_token->value == "*" ? Modifier::ZeroOrMore
                                                : Modifier::OneOrMore;
    }
    // Braces without a group or modifier only delimit text, so "a{b}c" ends up as the single fixed
    // part "abc". The suffix is empty here, as the prefix already took all the text.
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
      pending_ += prefix;
      return true;
    }
    if (!flush_pending()) return false;
    if (!name_token && !regexp_or_wildcard) {
      // A modifier on nothing, as in "{}?", adds no part.
      if (prefix.empty()) return true;
      Part part;
      if (!encode(prefix, part.value)) return false;
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return true;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    Part part;
    part.type = PartType::Regexp;
    // A written-out group equal to a wildcard's source becomes that wildcard, so "(.*)" and "*"
    // give the same type. The type then says everything and the value stays empty.
    if (regexp_value == segment_wildcard_) {
      part.type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      part.type = PartType::FullWildcard;
      regexp_value.clear();
    }
    if (name_token) {
      part.name = name_token->value;
    } else {
      part.name = std::to_string(next_numeric_name_++);
    }
    for (const auto& existing : parts_) {
      if (existing.type != PartType::FixedText && existing.name == part.name) {
        error_ = "duplicate group name '" + part.name + "'";
        return false;
      }
    }
    if (!encode(prefix, part.prefix) || !encode(suffix, part.suffix)) return false;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    parts_.push_back(std::move(part));
    return true;
  }

  std::vector<Token> tokens_;
  // Held by reference, like the encoder, so the caller's objects must outlive the parser.
  const PatternOptions& options_;
  const Encoder& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
  std::string error_;
};

}  // namespace

// Strict tokenizing means the parser never meets an InvalidChar token. Error positions count code
// points, not bytes, since the input is decoded first.
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               const Encoder& encode) {
  auto tokens = tokenize(base::decode_utf8(input), TokenizePolicy::Strict);
  if (!tokens) return tokens.error();
  return PatternParser(std::move(*tokens), options, encode).parse();
}

}  // namespace vorlena::web
