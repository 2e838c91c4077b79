#include "web/ecma_regex.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "base/utf8.h"

namespace vorlena::web {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr int kUnbounded = std::numeric_limits<int>::max();

// Simple case folding for the scripts this matcher folds (see the header).
char32_t fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c == 0xB5) return 0x3BC;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c < 0x100) return c;
  if (c < 0x180) {
    if (c <= 0x12F || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c % 2 == 0) ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    return c;
  }
  if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 32;
  if (c == 0x3C2) return 0x3C3;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c % 2 == 0) ? c + 1 : c;
  return c;
}
constexpr char32_t kFoldLimit = 0x530;  // fold() is the identity from here on

bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }
bool is_word_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_syntax_char(char32_t c) {
  return c == '^' || c == '$' || c == '\\' || c == '.' || c == '*' || c == '+' || c == '?' || c == '(' || c == ')' ||
         c == '[' || c == ']' || c == '{' || c == '}' || c == '|';
}
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// A set of code points as sorted, disjoint, non-adjacent inclusive ranges.
struct CharSet {
  std::vector<std::pair<char32_t, char32_t>> ranges;

  void add(char32_t lo, char32_t hi) { ranges.emplace_back(lo, hi); }
  void normalize() {
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<char32_t, char32_t>> merged;
    for (auto r : ranges) {
      if (!merged.empty() && r.first <= merged.back().second + 1) {
        merged.back().second = std::max(merged.back().second, r.second);
      } else {
        merged.push_back(r);
      }
    }
    ranges = std::move(merged);
  }
  bool contains(char32_t c) const {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
    if (it == ranges.begin()) return false;
    --it;
    return c <= it->second;
  }
  CharSet complement() const {
    CharSet out;
    char32_t next = 0;
    for (auto r : ranges) {
      if (r.first > next) out.add(next, r.first - 1);
      next = r.second + 1;
    }
    if (next <= kMaxCodePoint) out.add(next, kMaxCodePoint);
    return out;
  }
  void unite(const CharSet& other) {
    ranges.insert(ranges.end(), other.ranges.begin(), other.ranges.end());
    normalize();
  }
  CharSet intersect(const CharSet& other) const {
    CharSet out;
    std::size_t i = 0, j = 0;
    while (i < ranges.size() && j < other.ranges.size()) {
      char32_t lo = std::max(ranges[i].first, other.ranges[j].first);
      char32_t hi = std::min(ranges[i].second, other.ranges[j].second);
      if (lo <= hi) out.add(lo, hi);
      if (ranges[i].second < other.ranges[j].second) {
        ++i;
      } else {
        ++j;
      }
    }
    return out;
  }
  CharSet subtract(const CharSet& other) const { return intersect(other.complement()); }
  // Adds every code point whose folding equals the folding of a member.
  void close_over_case() {
    std::vector<bool> folded(kFoldLimit, false);
    for (auto r : ranges) {
      for (char32_t c = r.first; c <= r.second && c < kFoldLimit; ++c) folded[fold(c)] = true;
    }
    for (char32_t c = 0; c < kFoldLimit; ++c) {
      if (folded[fold(c)]) add(c, c);
    }
    normalize();
  }
};

CharSet digit_set() {
  CharSet s;
  s.add('0', '9');
  return s;
}
CharSet word_set(bool ignore_case) {
  CharSet s;
  s.add('0', '9');
  s.add('A', 'Z');
  s.add('_', '_');
  s.add('a', 'z');
  if (ignore_case) {
    s.add(0x17F, 0x17F);
    s.add(0x212A, 0x212A);
  }
  s.normalize();
  return s;
}
CharSet space_set() {
  CharSet s;
  for (auto [lo, hi] : std::array<std::pair<char32_t, char32_t>, 10>{{{9, 13},
                                                                      {0x20, 0x20},
                                                                      {0xA0, 0xA0},
                                                                      {0x1680, 0x1680},
                                                                      {0x2000, 0x200A},
                                                                      {0x2028, 0x2029},
                                                                      {0x202F, 0x202F},
                                                                      {0x205F, 0x205F},
                                                                      {0x3000, 0x3000},
                                                                      {0xFEFF, 0xFEFF}}}) {
    s.add(lo, hi);
  }
  s.normalize();
  return s;
}

// ---------------------------------------------------------------------------
// Syntax tree

struct Ast {
  enum class Kind {
    Empty,
    Char,
    Set,
    Any,
    Seq,
    Alt,
    Group,
    Repeat,
    Bol,
    Eol,
    WordBoundary,
    NotWordBoundary,
    Look,
    BackRef
  };
  Kind kind = Kind::Empty;
  char32_t ch = 0;
  int set = -1;
  int capture = -1;  // Group: capture index or -1; BackRef: index
  int min = 0, max = 0;
  bool greedy = true;
  bool negative = false, behind = false;
  int first_capture = 0, end_capture = 0;  // captures inside a Repeat: [first, end)
  std::string backref_name;                // \k<name> until resolved
  std::vector<std::unique_ptr<Ast>> kids;
};

std::unique_ptr<Ast> make(Ast::Kind kind) {
  auto a = std::make_unique<Ast>();
  a->kind = kind;
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------
// Program

struct EcmaRegex::Program {
  enum class Op : std::uint8_t {
    Char,
    Set,
    Any,
    Bol,
    Eol,
    WordBoundary,
    NotWordBoundary,
    Split,
    GroupOpen,
    GroupClose,
    Loop,
    LoopNext,
    Look,
    LookEnd,
    BackRef,
    Match
  };
  struct Node {
    Op op = Op::Match;
    bool greedy = true, negative = false, behind = false, simple = false;
    char32_t ch = 0;
    int next = -1;
    int arg = -1;   // Set: set index; Group*/BackRef: capture; Loop*/Look*: slot; Split: alternatives index
    int body = -1;  // Loop, Look
    int min = 0, max = 0;
    int first_capture = 0, end_capture = 0;
  };
  std::vector<Node> nodes;
  std::vector<CharSet> sets;
  std::vector<std::vector<int>> alternatives;
  std::vector<std::string> names;  // by capture index, [0] unused
  int start = -1;
  int captures = 0;  // not counting group 0
  int loops = 0, looks = 0;
  bool ignore_case = false;
  bool anchored = false;

  int add(Node n) {
    nodes.push_back(n);
    return static_cast<int>(nodes.size()) - 1;
  }

  bool matches_one(const Node& n, char32_t c) const {
    switch (n.op) {
      case Op::Char: return (ignore_case ? fold(c) : c) == n.ch;
      case Op::Set: return sets[static_cast<std::size_t>(n.arg)].contains(c);
      case Op::Any: return !is_line_terminator(c);
      default: return false;
    }
  }

  int compile(const Ast& a, int next) {
    using K = Ast::Kind;
    Node n;
    n.next = next;
    switch (a.kind) {
      case K::Empty: return next;
      case K::Char:
        n.op = Op::Char;
        n.ch = ignore_case ? fold(a.ch) : a.ch;
        return add(n);
      case K::Set: n.op = Op::Set, n.arg = a.set; return add(n);
      case K::Any: n.op = Op::Any; return add(n);
      case K::Bol: n.op = Op::Bol; return add(n);
      case K::Eol: n.op = Op::Eol; return add(n);
      case K::WordBoundary: n.op = Op::WordBoundary; return add(n);
      case K::NotWordBoundary: n.op = Op::NotWordBoundary; return add(n);
      case K::BackRef: n.op = Op::BackRef, n.arg = a.capture; return add(n);
      case K::Seq:
        for (auto it = a.kids.rbegin(); it != a.kids.rend(); ++it) next = compile(**it, next);
        return next;
      case K::Alt: {
        std::vector<int> alts;
        for (const auto& kid : a.kids) alts.push_back(compile(*kid, next));
        alternatives.push_back(std::move(alts));
        n.op = Op::Split, n.arg = static_cast<int>(alternatives.size()) - 1;
        return add(n);
      }
      case K::Group: {
        if (a.capture < 0) return compile(*a.kids[0], next);
        Node close;
        close.op = Op::GroupClose, close.arg = a.capture, close.next = next;
        int body = compile(*a.kids[0], add(close));
        n.op = Op::GroupOpen, n.arg = a.capture, n.next = body;
        return add(n);
      }
      case K::Repeat: {
        if (a.max == 0) return next;
        const Ast& kid = *a.kids[0];
        n.op = Op::Loop, n.arg = loops++, n.min = a.min, n.max = a.max, n.greedy = a.greedy;
        n.first_capture = a.first_capture, n.end_capture = a.end_capture;
        int loop = add(n);
        if (kid.kind == K::Char || kid.kind == K::Set || kid.kind == K::Any) {
          int body = compile(kid, -1);
          nodes[static_cast<std::size_t>(loop)].body = body;
          nodes[static_cast<std::size_t>(loop)].simple = true;
          return loop;
        }
        Node cont;
        cont.op = Op::LoopNext, cont.arg = loop;
        int body = compile(kid, add(cont));
        nodes[static_cast<std::size_t>(loop)].body = body;
        return loop;
      }
      case K::Look: {
        Node end;
        end.op = Op::LookEnd, end.arg = looks, end.behind = a.behind;
        n.op = Op::Look, n.arg = looks++, n.negative = a.negative, n.behind = a.behind;
        int body = compile(*a.kids[0], add(end));
        n.body = body;
        return add(n);
      }
    }
    return next;
  }
};

namespace {

// ---------------------------------------------------------------------------
// Parser (unicode-sets mode)

class Parser {
 public:
  Parser(std::u32string_view src, bool ignore_case, EcmaRegex::Program& prog)
      : src_(src), ignore_case_(ignore_case), prog_(prog) {}

  Result<std::unique_ptr<Ast>> parse() {
    prog_.names.emplace_back();
    prescan_groups();
    auto root = disjunction();
    if (!error_.empty()) return Error{error_};
    if (pos_ < src_.size()) return Error{"unmatched ')'"};
    if (!resolve_backrefs(*root)) return Error{error_};
    return root;
  }

 private:
  bool at_end() const { return pos_ >= src_.size(); }
  char32_t peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : 0; }
  bool eat(char32_t c) {
    if (!at_end() && src_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::unique_ptr<Ast> fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return nullptr;
  }
  int add_set(CharSet s) {
    s.normalize();
    if (ignore_case_) s.close_over_case();
    prog_.sets.push_back(std::move(s));
    return static_cast<int>(prog_.sets.size()) - 1;
  }

  // Counts capturing groups up front so that \N can tell a backreference from
  // an error before the group is reached.
  void prescan_groups() {
    bool in_class = false;
    int depth = 0;
    for (std::size_t i = 0; i < src_.size(); ++i) {
      char32_t c = src_[i];
      if (c == '\\') {
        ++i;
      } else if (c == '[') {
        in_class = true, ++depth;
      } else if (c == ']' && in_class) {
        if (--depth == 0) in_class = false;
      } else if (c == '(' && !in_class) {
        if (i + 1 >= src_.size() || src_[i + 1] != '?') {
          ++total_groups_;
        } else if (i + 2 < src_.size() && src_[i + 2] == '<' && i + 3 < src_.size() && src_[i + 3] != '=' &&
                   src_[i + 3] != '!') {
          ++total_groups_;
        }
      }
    }
  }

  // Groups, lookarounds and classes nest by recursion here and in every pass
  // over the tree, so their depth is bounded: a pattern of a few thousand
  // "(" would otherwise overflow the stack.
  static constexpr int kNestingLimit = 256;
  struct Nesting {
    explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
    ~Nesting() { --depth_; }
    bool too_deep() const { return depth_ > kNestingLimit; }
    int& depth_;
  };

  std::unique_ptr<Ast> disjunction() {
    const Nesting nesting(nesting_);
    if (nesting.too_deep()) return fail("groups nested too deeply");
    auto first = alternative();
    if (!first) return nullptr;
    if (peek() != '|') return first;
    auto alt = make(Ast::Kind::Alt);
    alt->kids.push_back(std::move(first));
    while (eat('|')) {
      auto next = alternative();
      if (!next) return nullptr;
      alt->kids.push_back(std::move(next));
    }
    return alt;
  }

  std::unique_ptr<Ast> alternative() {
    auto seq = make(Ast::Kind::Seq);
    while (!at_end() && peek() != '|' && peek() != ')') {
      auto t = term();
      if (!t) return nullptr;
      seq->kids.push_back(std::move(t));
    }
    return seq;
  }

  std::unique_ptr<Ast> term() {
    const int captures_before = captures_;
    char32_t c = peek();
    // Assertions
    if (c == '^') {
      ++pos_;
      return make(Ast::Kind::Bol);
    }
    if (c == '$') {
      ++pos_;
      return make(Ast::Kind::Eol);
    }
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      pos_ += 2;
      return make(c == '\\' && src_[pos_ - 1] == 'b' ? Ast::Kind::WordBoundary : Ast::Kind::NotWordBoundary);
    }
    if (c == '(' && peek(1) == '?' &&
        (peek(2) == '=' || peek(2) == '!' || (peek(2) == '<' && (peek(3) == '=' || peek(3) == '!')))) {
      const bool behind = peek(2) == '<';
      const bool negative = behind ? peek(3) == '!' : peek(2) == '!';
      pos_ += behind ? 4 : 3;
      auto body = disjunction();
      if (!body) return nullptr;
      if (!eat(')')) return fail("unterminated group");
      auto look = make(Ast::Kind::Look);
      look->negative = negative, look->behind = behind;
      look->kids.push_back(std::move(body));
      if (is_quantifier_start()) return fail("nothing to repeat");
      return look;
    }
    auto atom = this->atom();
    if (!atom) return nullptr;
    return quantified(std::move(atom), captures_before);
  }

  bool is_quantifier_start() {
    char32_t c = peek();
    if (c == '*' || c == '+' || c == '?') return true;
    if (c == '{') {
      std::size_t save = pos_;
      int lo = 0, hi = 0;
      bool ok = braces(lo, hi);
      pos_ = save;
      return ok;
    }
    return false;
  }

  // Reads {n}, {n,} or {n,m}; leaves pos_ after it on success.
  bool braces(int& lo, int& hi) {
    if (!eat('{')) return false;
    auto number = [&](int& out) {
      std::size_t start = pos_;
      long long v = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        v = std::min<long long>(v * 10 + (peek() - '0'), kUnbounded);
        ++pos_;
      }
      out = static_cast<int>(v);
      return pos_ > start;
    };
    if (!number(lo)) return false;
    hi = lo;
    if (eat(',')) {
      if (!number(hi)) hi = kUnbounded;
    }
    return eat('}');
  }

  std::unique_ptr<Ast> quantified(std::unique_ptr<Ast> atom, int captures_before) {
    int lo = 0, hi = 0;
    char32_t c = peek();
    if (c == '*') {
      ++pos_, lo = 0, hi = kUnbounded;
    } else if (c == '+') {
      ++pos_, lo = 1, hi = kUnbounded;
    } else if (c == '?') {
      ++pos_, lo = 0, hi = 1;
    } else if (c == '{') {
      if (!braces(lo, hi)) return fail("lone quantifier brackets");
      if (hi < lo) return fail("numbers out of order in {} quantifier");
    } else {
      return atom;
    }
    auto rep = make(Ast::Kind::Repeat);
    rep->min = lo, rep->max = hi;
    rep->greedy = !eat('?');
    rep->first_capture = captures_before + 1;
    rep->end_capture = captures_ + 1;
    rep->kids.push_back(std::move(atom));
    return rep;
  }

  std::unique_ptr<Ast> atom() {
    char32_t c = peek();
    switch (c) {
      case '.': ++pos_; return make(Ast::Kind::Any);
      case '(': return group();
      case '[': {
        ++pos_;
        auto set = class_contents();
        if (!set) return nullptr;
        auto a = make(Ast::Kind::Set);
        a->set = add_set(std::move(*set));
        return a;
      }
      case '\\': ++pos_; return atom_escape();
      case '*':
      case '+':
      case '?': return fail("nothing to repeat");
      case '{': return fail(is_quantifier_start() ? "nothing to repeat" : "lone quantifier brackets");
      case '}':
      case ']': return fail("lone quantifier brackets");
      case ')': return fail("unmatched ')'");
      default: break;
    }
    ++pos_;
    return char_atom(c);
  }

  std::unique_ptr<Ast> char_atom(char32_t c) {
    auto a = make(Ast::Kind::Char);
    a->ch = c;
    return a;
  }

  std::unique_ptr<Ast> group() {
    ++pos_;  // (
    auto g = make(Ast::Kind::Group);
    if (eat('?')) {
      if (eat(':')) {
        g->capture = -1;
      } else if (eat('<')) {
        std::string name;
        if (!group_name(name)) return fail("invalid capture group name");
        for (const auto& existing : prog_.names) {
          if (!existing.empty() && existing == name) return fail("duplicate capture group name");
        }
        g->capture = ++captures_;
        prog_.names.push_back(name);
      } else {
        return fail("invalid group");
      }
    } else {
      g->capture = ++captures_;
      prog_.names.emplace_back();
    }
    auto body = disjunction();
    if (!body) return nullptr;
    if (!eat(')')) return fail("unterminated group");
    g->kids.push_back(std::move(body));
    return g;
  }

  // After "<": reads an identifier and the closing ">".
  bool group_name(std::string& name) {
    std::size_t start = pos_;
    while (!at_end() && peek() != '>') {
      char32_t c = peek();
      bool first = pos_ == start;
      bool ok = c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 ||
                (!first && c >= '0' && c <= '9');
      if (!ok) return false;
      base::append_utf8(name, c);
      ++pos_;
    }
    return !name.empty() && eat('>');
  }

  std::unique_ptr<Ast> atom_escape() {
    if (at_end()) return fail("\\ at end of pattern");
    char32_t c = peek();
    if (c >= '1' && c <= '9') {
      long long n = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        n = std::min<long long>(n * 10 + (peek() - '0'), kUnbounded);
        ++pos_;
      }
      if (n > total_groups_) return fail("invalid escape");
      auto a = make(Ast::Kind::BackRef);
      a->capture = static_cast<int>(n);
      return a;
    }
    if (c == 'k') {
      ++pos_;
      if (!eat('<')) return fail("invalid named reference");
      auto a = make(Ast::Kind::BackRef);
      if (!group_name(a->backref_name)) return fail("invalid named reference");
      return a;
    }
    if (auto set = class_escape()) {
      auto a = make(Ast::Kind::Set);
      a->set = add_set(std::move(*set));
      return a;
    }
    if (!error_.empty()) return nullptr;
    auto ch = character_escape(false);
    if (!ch) return fail("invalid escape");
    return char_atom(*ch);
  }

  // \d \D \s \S \w \W (pos_ at the letter); nothing otherwise.
  std::optional<CharSet> class_escape() {
    char32_t c = peek();
    CharSet s;
    switch (c) {
      case 'd':
      case 'D': s = digit_set(); break;
      case 's':
      case 'S': s = space_set(); break;
      case 'w':
      case 'W': s = word_set(ignore_case_); break;
      case 'p':
      case 'P': fail("unicode property escapes are not supported"); return std::nullopt;
      default: return std::nullopt;
    }
    ++pos_;
    if (c == 'D' || c == 'S' || c == 'W') {
      if (ignore_case_) s.close_over_case();
      s = s.complement();
    }
    return s;
  }

  // A CharacterEscape in unicode mode (pos_ after the backslash).
  std::optional<char32_t> character_escape(bool in_class) {
    char32_t c = peek();
    ++pos_;
    switch (c) {
      case 't': return U'\t';
      case 'n': return U'\n';
      case 'v': return U'\v';
      case 'f': return U'\f';
      case 'r': return U'\r';
      case 'c': {
        char32_t l = peek();
        if ((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z')) {
          ++pos_;
          return l % 32;
        }
        return std::nullopt;
      }
      case '0':
        if (peek() >= '0' && peek() <= '9') return std::nullopt;
        return U'\0';
      case 'x': {
        int h1 = hex_value(peek()), h2 = hex_value(peek(1));
        if (h1 < 0 || h2 < 0) return std::nullopt;
        pos_ += 2;
        return static_cast<char32_t>(h1 * 16 + h2);
      }
      case 'u': {
        auto lead = unicode_escape_body();
        if (!lead) return std::nullopt;
        if (*lead >= 0xD800 && *lead <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
          std::size_t save = pos_;
          pos_ += 2;
          auto trail = unicode_escape_body();
          if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
            return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
          }
          pos_ = save;
        }
        return lead;
      }
      default: break;
    }
    if (is_syntax_char(c) || c == '/') return c;
    if (in_class) {
      if (c == '-') return c;
      // Unicode-sets mode also lets class-set punctuators be escaped.
      static constexpr std::u32string_view kPunctuators = U"&-!#%,:;<=>@`~";
      if (kPunctuators.find(c) != std::u32string_view::npos) return c;
      if (c == 'b') return U'\b';
    }
    return std::nullopt;
  }

  // After "\u": HHHH or {H...}.
  std::optional<char32_t> unicode_escape_body() {
    if (eat('{')) {
      char32_t v = 0;
      std::size_t digits = 0;
      while (!at_end() && hex_value(peek()) >= 0) {
        v = v * 16 + static_cast<char32_t>(hex_value(peek()));
        if (v > kMaxCodePoint) return std::nullopt;
        ++pos_, ++digits;
      }
      if (digits == 0 || !eat('}')) return std::nullopt;
      return v;
    }
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_value(peek());
      if (h < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(h);
      ++pos_;
    }
    return v;
  }

  // Unicode-sets class after "[": [^]? ClassSetExpression "]".
  std::optional<CharSet> class_contents() {
    const Nesting nesting(nesting_);
    if (nesting.too_deep()) {
      fail("character classes nested too deeply");
      return std::nullopt;
    }
    const bool negated = eat('^');
    CharSet result;
    enum class Mode { Unknown, Union, Intersection, Subtraction } mode = Mode::Unknown;
    bool first = true;
    while (true) {
      if (at_end()) {
        fail("unterminated character class");
        return std::nullopt;
      }
      if (peek() == ']') {
        ++pos_;
        break;
      }
      if (!first && (mode == Mode::Intersection || mode == Mode::Subtraction || mode == Mode::Unknown)) {
        const bool and_op = peek() == '&' && peek(1) == '&';
        const bool minus_op = peek() == '-' && peek(1) == '-';
        if (and_op || minus_op) {
          Mode op = and_op ? Mode::Intersection : Mode::Subtraction;
          if (mode != Mode::Unknown && mode != op) {
            fail("invalid set operation in character class");
            return std::nullopt;
          }
          mode = op;
          pos_ += 2;
          if (peek() == '&') {
            fail("invalid set operation in character class");
            return std::nullopt;
          }
          std::optional<char32_t> single;
          auto operand = class_operand(single);
          if (!operand) return std::nullopt;
          result = op == Mode::Intersection ? result.intersect(*operand) : result.subtract(*operand);
          continue;
        }
        if (mode != Mode::Unknown) {
          fail("invalid set operation in character class");
          return std::nullopt;
        }
      }
      std::optional<char32_t> single;
      auto operand = class_operand(single);
      if (!operand) return std::nullopt;
      if (single && peek() == '-' && peek(1) != '-') {
        ++pos_;
        std::optional<char32_t> hi_single;
        auto hi = class_operand(hi_single);
        if (!hi) return std::nullopt;
        if (!hi_single || *hi_single < *single) {
          fail("invalid character class range");
          return std::nullopt;
        }
        operand = CharSet{};
        operand->add(*single, *hi_single);
      }
      if (first) {
        result = std::move(*operand);
      } else {
        mode = Mode::Union;
        result.unite(*operand);
      }
      result.normalize();
      first = false;
    }
    result.normalize();
    if (negated) {
      if (ignore_case_) result.close_over_case();
      result = result.complement();
    }
    return result;
  }

  // One operand: a nested class, a class escape or one character. `single` is
  // set when the operand is one character (and may start a range).
  std::optional<CharSet> class_operand(std::optional<char32_t>& single) {
    if (at_end()) {
      fail("unterminated character class");
      return std::nullopt;
    }
    char32_t c = peek();
    CharSet s;
    if (c == '[') {
      ++pos_;
      return class_contents();
    }
    if (c == '\\') {
      ++pos_;
      if (at_end()) {
        fail("\\ at end of pattern");
        return std::nullopt;
      }
      if (peek() == 'q') {
        fail("class string disjunctions are not supported");
        return std::nullopt;
      }
      if (auto escape = class_escape()) return escape;
      if (!error_.empty()) return std::nullopt;
      auto ch = character_escape(true);
      if (!ch) {
        fail("invalid escape");
        return std::nullopt;
      }
      single = *ch;
      s.add(*ch, *ch);
      return s;
    }
    static constexpr std::u32string_view kSyntax = U"()[]{}/-|";
    if (kSyntax.find(c) != std::u32string_view::npos) {
      fail("invalid character in character class");
      return std::nullopt;
    }
    static constexpr std::u32string_view kDoubled = U"&!#$%*+,.:;<=>?@^`~";
    if (kDoubled.find(c) != std::u32string_view::npos && peek(1) == c) {
      fail("invalid set operation in character class");
      return std::nullopt;
    }
    ++pos_;
    single = c;
    s.add(c, c);
    return s;
  }

  bool resolve_backrefs(Ast& a) {
    if (a.kind == Ast::Kind::BackRef && a.capture < 0) {
      for (std::size_t i = 1; i < prog_.names.size(); ++i) {
        if (prog_.names[i] == a.backref_name) a.capture = static_cast<int>(i);
      }
      if (a.capture < 0) {
        error_ = "invalid named capture referenced";
        return false;
      }
    }
    for (auto& kid : a.kids) {
      if (!resolve_backrefs(*kid)) return false;
    }
    return true;
  }

  std::u32string_view src_;
  std::size_t pos_ = 0;
  bool ignore_case_;
  EcmaRegex::Program& prog_;
  int captures_ = 0;
  int nesting_ = 0;
  int total_groups_ = 0;
  std::string error_;
};

// ---------------------------------------------------------------------------
// Matcher

class Matcher {
 public:
  using Program = EcmaRegex::Program;
  using Op = Program::Op;

  Matcher(const Program& prog, std::u32string_view in)
      : p_(prog),
        in_(in),
        len_(static_cast<int>(in.size())),
        caps_(static_cast<std::size_t>(2 * (prog.captures + 1)), -1),
        open_(static_cast<std::size_t>(prog.captures + 1), -1),
        loop_count_(static_cast<std::size_t>(prog.loops), 0),
        loop_start_(static_cast<std::size_t>(prog.loops), -1),
        look_target_(static_cast<std::size_t>(prog.looks), -1) {}

  bool run(int start_pos) {
    std::fill(caps_.begin(), caps_.end(), -1);
    if (!m(p_.start, start_pos)) return false;
    caps_[0] = start_pos;
    caps_[1] = match_end_;
    return true;
  }
  bool aborted() const { return aborted_; }
  const std::vector<int>& caps() const { return caps_; }

 private:
  const Program::Node& node(int n) const { return p_.nodes[static_cast<std::size_t>(n)]; }

  bool budget() {
    if (++steps_ > EcmaRegex::kStepLimit) aborted_ = true;
    return !aborted_;
  }

  bool is_word_at(int i) const { return i >= 0 && i < len_ && is_word_char(in_[static_cast<std::size_t>(i)]); }

  bool m(int n, int pos) {
    if (depth_ >= EcmaRegex::kDepthLimit) {
      aborted_ = true;
      return false;
    }
    ++depth_;
    bool r = step(n, pos);
    --depth_;
    return r;
  }

  bool step(int n, int pos) {
    while (true) {
      if (!budget()) return false;
      const auto& nd = node(n);
      switch (nd.op) {
        case Op::Char:
        case Op::Set:
        case Op::Any:
          if (pos >= len_ || !p_.matches_one(nd, in_[static_cast<std::size_t>(pos)])) return false;
          ++pos, n = nd.next;
          continue;
        case Op::Bol:
          if (pos != 0) return false;
          n = nd.next;
          continue;
        case Op::Eol:
          if (pos != len_) return false;
          n = nd.next;
          continue;
        case Op::WordBoundary:
        case Op::NotWordBoundary: {
          bool boundary = is_word_at(pos - 1) != is_word_at(pos);
          if (boundary != (nd.op == Op::WordBoundary)) return false;
          n = nd.next;
          continue;
        }
        case Op::Split: {
          for (int alt : p_.alternatives[static_cast<std::size_t>(nd.arg)]) {
            if (m(alt, pos)) return true;
            if (aborted_) return false;
          }
          return false;
        }
        case Op::GroupOpen: {
          auto i = static_cast<std::size_t>(nd.arg);
          int saved = open_[i];
          open_[i] = pos;
          if (m(nd.next, pos)) return true;
          open_[i] = saved;
          return false;
        }
        case Op::GroupClose: {
          auto i = static_cast<std::size_t>(nd.arg);
          int s0 = caps_[2 * i], s1 = caps_[2 * i + 1];
          caps_[2 * i] = open_[i];
          caps_[2 * i + 1] = pos;
          if (m(nd.next, pos)) return true;
          caps_[2 * i] = s0, caps_[2 * i + 1] = s1;
          return false;
        }
        case Op::Loop: return nd.simple ? simple_loop(nd, pos) : enter_loop(n, pos);
        case Op::LoopNext: return loop_next(nd.arg, pos);
        case Op::Look: return look(nd, pos);
        case Op::LookEnd:
          if (nd.behind) return pos == look_target_[static_cast<std::size_t>(nd.arg)];
          return true;
        case Op::BackRef: {
          auto i = static_cast<std::size_t>(nd.arg);
          int b = caps_[2 * i], e = caps_[2 * i + 1];
          if (b >= 0) {
            int length = e - b;
            if (pos + length > len_) return false;
            for (int k = 0; k < length; ++k) {
              char32_t x = in_[static_cast<std::size_t>(b + k)], y = in_[static_cast<std::size_t>(pos + k)];
              if (p_.ignore_case ? fold(x) != fold(y) : x != y) return false;
            }
            pos += length;
          }
          n = nd.next;
          continue;
        }
        case Op::Match: match_end_ = pos; return true;
      }
      return false;
    }
  }

  bool simple_loop(const Program::Node& nd, int pos) {
    const auto& body = node(nd.body);
    const int room = len_ - pos;
    const int max = std::min(nd.max, room);
    if (nd.greedy) {
      int count = 0;
      while (count < max && p_.matches_one(body, in_[static_cast<std::size_t>(pos + count)])) ++count;
      for (int k = count; k >= nd.min; --k) {
        if (m(nd.next, pos + k)) return true;
        if (aborted_) return false;
      }
      return false;
    }
    int k = 0;
    while (k < nd.min) {
      if (k >= room || !p_.matches_one(body, in_[static_cast<std::size_t>(pos + k)])) return false;
      ++k;
    }
    while (true) {
      if (m(nd.next, pos + k)) return true;
      if (aborted_ || k >= max || !p_.matches_one(body, in_[static_cast<std::size_t>(pos + k)])) return false;
      ++k;
    }
  }

  bool enter_loop(int loop, int pos) {
    auto slot = static_cast<std::size_t>(node(loop).arg);
    int saved_count = loop_count_[slot], saved_start = loop_start_[slot];
    loop_count_[slot] = 0;
    bool r = loop_step(loop, pos);
    loop_count_[slot] = saved_count, loop_start_[slot] = saved_start;
    return r;
  }

  bool loop_next(int loop, int pos) {
    const auto& nd = node(loop);
    auto slot = static_cast<std::size_t>(nd.arg);
    // An iteration that consumed nothing once the minimum is met ends the loop.
    if (pos == loop_start_[slot] && loop_count_[slot] >= nd.min) return false;
    int saved_start = loop_start_[slot];
    ++loop_count_[slot];
    bool r = loop_step(loop, pos);
    --loop_count_[slot];
    loop_start_[slot] = saved_start;
    return r;
  }

  bool loop_step(int loop, int pos) {
    const auto& nd = node(loop);
    int count = loop_count_[static_cast<std::size_t>(nd.arg)];
    if (nd.max != kUnbounded && count >= nd.max) return m(nd.next, pos);
    if (count < nd.min) return iterate(loop, pos);
    if (nd.greedy) {
      if (iterate(loop, pos)) return true;
      if (aborted_) return false;
      return m(nd.next, pos);
    }
    if (m(nd.next, pos)) return true;
    if (aborted_) return false;
    return iterate(loop, pos);
  }

  bool iterate(int loop, int pos) {
    const auto& nd = node(loop);
    auto slot = static_cast<std::size_t>(nd.arg);
    const std::size_t b = 2 * static_cast<std::size_t>(nd.first_capture);
    const std::size_t e = 2 * static_cast<std::size_t>(nd.end_capture);
    const std::size_t mark = saved_.size();
    saved_.insert(saved_.end(), caps_.begin() + static_cast<std::ptrdiff_t>(b),
                  caps_.begin() + static_cast<std::ptrdiff_t>(e));
    std::fill(caps_.begin() + static_cast<std::ptrdiff_t>(b), caps_.begin() + static_cast<std::ptrdiff_t>(e), -1);
    int saved_start = loop_start_[slot];
    loop_start_[slot] = pos;
    bool r = m(nd.body, pos);
    if (!r) {
      std::copy(saved_.begin() + static_cast<std::ptrdiff_t>(mark), saved_.end(),
                caps_.begin() + static_cast<std::ptrdiff_t>(b));
      loop_start_[slot] = saved_start;
    }
    saved_.resize(mark);
    return r;
  }

  bool look(const Program::Node& nd, int pos) {
    auto slot = static_cast<std::size_t>(nd.arg);
    std::vector<int> before = caps_;
    int saved_target = look_target_[slot];
    bool found = false;
    if (nd.behind) {
      look_target_[slot] = pos;
      for (int j = pos; j >= 0 && !found; --j) {
        found = m(nd.body, j);
        if (aborted_) return false;
      }
    } else {
      found = m(nd.body, pos);
      if (aborted_) return false;
    }
    look_target_[slot] = saved_target;
    if (nd.negative) {
      caps_ = std::move(before);
      if (found) return false;
      return m(nd.next, pos);
    }
    if (!found) {
      caps_ = std::move(before);
      return false;
    }
    if (m(nd.next, pos)) return true;
    caps_ = std::move(before);
    return false;
  }

  const Program& p_;
  std::u32string_view in_;
  int len_;
  std::vector<int> caps_, open_, loop_count_, loop_start_, look_target_, saved_;
  std::size_t steps_ = 0, depth_ = 0;
  int match_end_ = 0;
  bool aborted_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------

EcmaRegex::EcmaRegex(std::unique_ptr<Program> program) : program_(std::move(program)) {}
EcmaRegex::EcmaRegex(EcmaRegex&&) noexcept = default;
EcmaRegex& EcmaRegex::operator=(EcmaRegex&&) noexcept = default;
EcmaRegex::~EcmaRegex() = default;

Result<EcmaRegex> EcmaRegex::compile(std::u32string_view pattern, bool ignore_case) {
  auto prog = std::make_unique<Program>();
  prog->ignore_case = ignore_case;
  Parser parser(pattern, ignore_case, *prog);
  auto root = parser.parse();
  if (!root) return Error{"Invalid regular expression: /" + base::encode_utf8(pattern) + "/: " + root.error().message};
  prog->captures = static_cast<int>(prog->names.size()) - 1;
  Program::Node match;
  match.op = Program::Op::Match;
  prog->start = prog->compile(**root, prog->add(match));
  const auto& kids = (*root)->kids;
  prog->anchored = (*root)->kind == Ast::Kind::Seq && !kids.empty() && kids.front()->kind == Ast::Kind::Bol;
  return EcmaRegex(std::move(prog));
}

bool EcmaRegex::exec(std::u32string_view subject, std::vector<Capture>* captures) const {
  Matcher matcher(*program_, subject);
  const int last_start = program_->anchored ? 0 : static_cast<int>(subject.size());
  for (int start = 0; start <= last_start; ++start) {
    if (matcher.run(start)) {
      if (captures) {
        const auto& caps = matcher.caps();
        captures->assign(static_cast<std::size_t>(program_->captures + 1), Capture{});
        for (std::size_t i = 0; i < captures->size(); ++i) {
          if (caps[2 * i] >= 0) (*captures)[i] = Capture{caps[2 * i], caps[2 * i + 1]};
        }
      }
      return true;
    }
    if (matcher.aborted()) return false;
  }
  return false;
}

std::size_t EcmaRegex::capture_count() const { return static_cast<std::size_t>(program_->captures); }
const std::vector<std::string>& EcmaRegex::group_names() const { return program_->names; }

}  // namespace vorlena::web
