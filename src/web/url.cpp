/*
 * Parses, edits and serialises URLs. A Url stores one serialised string and offsets into it; to
 * parse or edit, its parts are copied into a Record, UrlParser::run changes that Record by walking
 * the input bytes through a state machine, and url_of writes string and offsets anew. A parse
 * starts from an empty Record and may take parts from a base; a setter starts from the URL's own
 * parts and enters the machine at a chosen state. Text is encoded before or while it enters the
 * Record, so serialising only joins the parts.
 */
#include "web/url.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "web/idna.h"
#include "base/utf8.h"
#include "web/percent.h"

namespace vorlena::web {

namespace {

// Lies outside the byte range 0 to 255, so the end of input can go through the same comparisons as
// a character.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(int c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Valid only for a hex digit. Setting bit 0x20 lowercases a letter, so "A" and "a" both give 10.
int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// One bit per byte for each percent-encode set; bytes 0x80 and above are in
// every set, so non-ASCII text is always encoded as its UTF-8 bytes.
struct EncodeTable {
  std::array<bool, 256> in{};
};

// Builds one table at compile time: the loop puts controls, 0x7F and non-ASCII bytes into the set,
// and the switch adds printable characters. "%" is added just for Component and FormUrlencoded, so
// with the other sets existing escapes pass unchanged instead of being encoded twice.
constexpr EncodeTable make_table(EncodeSet set) {
  EncodeTable t;
  for (int c = 0; c < 256; ++c) t.in[c] = c < 0x20 || c > 0x7E;
  auto add = [&](std::string_view chars) {
    for (char c : chars) t.in[static_cast<unsigned char>(c)] = true;
  };
  switch (set) {
    case EncodeSet::C0Control: break;
    case EncodeSet::Fragment: add(" \"<>`"); break;
    case EncodeSet::Query: add(" \"#<>"); break;
    case EncodeSet::SpecialQuery: add(" \"#<>'"); break;
    case EncodeSet::Path: add(" \"#<>?^`{}"); break;
    case EncodeSet::Userinfo: add(" \"#<>?^`{}/:;=@[\\]|"); break;
    case EncodeSet::Component: add(" \"#<>?^`{}/:;=@[\\]|$%&+,"); break;
    case EncodeSet::FormUrlencoded: add(" \"#<>?^`{}/:;=@[\\]|$%&+,!'()~"); break;
  }
  return t;
}

// table_for indexes this array with the enum's numeric value, so the order here has to match
// EncodeSet.
constexpr std::array kEncodeTables = {
    make_table(EncodeSet::C0Control),    make_table(EncodeSet::Fragment),       make_table(EncodeSet::Query),
    make_table(EncodeSet::SpecialQuery), make_table(EncodeSet::Path),           make_table(EncodeSet::Userinfo),
    make_table(EncodeSet::Component),    make_table(EncodeSet::FormUrlencoded),
};

const EncodeTable& table_for(EncodeSet set) { return kEncodeTables[static_cast<std::size_t>(set)]; }

// Works on one byte, so a two-byte character such as U+00E9 comes out as two escapes, %C3%A9.
void append_encoded(std::string& out, char c, const EncodeTable& table) {
  const auto u = static_cast<unsigned char>(c);
  if (!table.in[u]) {
    out.push_back(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[u >> 4]);
  out.push_back(kHex[u & 15]);
}

struct SchemeInfo {
  std::string_view name;
  int port;  // -1: none
};
// The position of "file" matters: Record::is_file compares against the address of element 1.
constexpr std::array<SchemeInfo, 6> kSpecialSchemes = {{
    {"ftp", 21},
    {"file", -1},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Expects a lowercase name. The result points into the static table, so it can be kept; null means
// the scheme is not special.
const SchemeInfo* special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// A Windows drive letter: an ASCII letter and ":" or "|"; normalised: ":" only.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  // The letter has to be a whole segment: "c:/x" and "c|" count, "c:x" does not.
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_lower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (ascii_lower(s[i]) != lower[i]) return false;
  }
  return true;
}
// Escaped dots count as dots, with the hex letter in either case, so "%2E%2e" climbs a level just
// like "..".
bool is_single_dot(std::string_view s) { return s == "." || equals_lower(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") || equals_lower(s, "%2e%2e");
}

bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}
// Domains are tested after percent-decoding, so a "%" that is still there is refused too, along
// with the controls and 0x7F.
bool is_forbidden_domain_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// ---------------------------------------------------------------------------
// Hosts

std::optional<std::string> parse_ipv6(std::string_view input) {
  // The input is the text between the brackets. piece counts the 16-bit pieces passed so far, and
  // compress remembers the index just after the "::", or -1 for none.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" takes up a piece itself, so it stands for at least one zero piece and leaves room
    // for at most seven others.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read were the start of a dotted IPv4 tail, so p goes back to read them
      // again as decimal.
      p -= static_cast<std::size_t>(length);
      // The tail fills two pieces, so it has to begin at piece 6 or earlier.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 192 and 168 give 192 * 256 + 168 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon has to be followed by something. A final "::" passes, because its second
      // colon is still there to be read.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces after the "::" to the end and leaves zeros in the gap. For "1::2", piece is
    // 3 and compress 2, so one swap exchanges address[2] and address[7], giving 1:0:0:0:0:0:0:2.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialise, compressing the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run has already written one colon, so only a run at the start needs
      // both: 1:0:0:0:0:0:0:2 becomes "[1::2]".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    char buf[8];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, address[i], 16);
    (void)ec;
    out.append(buf, end);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// An IPv4 number: decimal, octal after "0", hex after "0x". Values beyond
// 2^32 saturate; the caller only compares them against limits below that.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // "0x" alone leaves no digits and yields 0; the size tests keep a plain "0" decimal.
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (radix == 16 ? is_ascii_hex(c) : (c >= '0' && c <= (radix == 8 ? '7' : '9'))) {
      digit = hex_value(c);
    } else {
      return std::nullopt;
    }
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    // Clamping after each digit keeps the next multiplication within 64 bits, however long the
    // number is.
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
  }
  return value;
}

// Decides whether a domain has to be an IPv4 address. The last label alone counts, so "a.1" goes
// to parse_ipv4 and fails there instead of becoming a name. An all-digit label counts even if it
// is no valid number, as with "09", which is bad octal.
bool ends_in_a_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;
  }
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  int count = 0;
  while (true) {
    const std::size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    // A fifth part is refused before it could be written past the array.
    if (count == 4) return std::nullopt;
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  for (int i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (int i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i) out += '.';
  }
  return out;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    // Percent signs pass unchanged, as an opaque host is not decoded.
    if (is_forbidden_host_char(c)) return std::nullopt;
    append_encoded(out, c, table_for(EncodeSet::C0Control));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The URL record the parser works on. The path is kept serialised: each
// segment is "/" plus the segment, so the empty list is "" and [""] is "/".

struct Record {
  // These hold text already encoded for output, without delimiters except the slashes in path. An
  // empty query and a missing one look alike here, so has_query and has_fragment tell them apart.
  std::string scheme, username, password, host, path, query, fragment;
  HostKind host_kind = HostKind::None;
  std::optional<std::uint16_t> port;
  bool opaque_path = false, has_query = false, has_fragment = false;
  const SchemeInfo* special = nullptr;

  bool has_host() const { return host_kind != HostKind::None; }
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  // Changes scheme and special together. The parser tests special instead of the name, so
  // assigning scheme directly would leave it following the old rules.
  void set_scheme(std::string s) {
    scheme = std::move(s);
    special = special_scheme(scheme);
  }
  bool is_file() const { return special == &kSpecialSchemes[1]; }
  std::string_view first_segment() const {
    if (path.empty()) return {};
    const std::size_t next = path.find('/', 1);
    return std::string_view(path).substr(1, next == std::string::npos ? std::string::npos : next - 1);
  }
  bool single_segment() const { return !path.empty() && path.find('/', 1) == std::string::npos; }
  void shorten_path() {
    // The drive letter of a file URL is kept: on "/C:" a ".." has no effect, while "/C:/x" becomes
    // "/C:".
    if (is_file() && single_segment() && is_normalized_windows_drive_letter(first_segment())) return;
    const std::size_t last = path.rfind('/');
    path.erase(last == std::string::npos ? 0 : last);
  }
  void append_segment(std::string_view segment) {
    path += '/';
    path += segment;
  }
};

}  // namespace

// Converts between Url and the file-local Record with record_of and url_of, while run sees only
// Records. When run returns false it may leave url partly changed, so callers hand it a fresh
// Record or a copy.
class UrlParser {
 public:
  static bool run(std::string_view input, const Record* base, Record& url, std::optional<StateOverride> state_override);
  static Record record_of(const Url& url);
  static Url url_of(const Record& r);
};

namespace {

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

State state_of(StateOverride s) {
  switch (s) {
    case StateOverride::SchemeStart: return State::SchemeStart;
    case StateOverride::Host: return State::Host;
    case StateOverride::Hostname: return State::Hostname;
    case StateOverride::Port: return State::Port;
    case StateOverride::PathStart: return State::PathStart;
    case StateOverride::OpaquePath: return State::OpaquePath;
    case StateOverride::Query: return State::Query;
    case StateOverride::Fragment: return State::Fragment;
  }
  return State::SchemeStart;
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Removes tabs and newlines (and, without a state override, leading and
// trailing C0 controls and spaces); repairs invalid UTF-8. Returns a view of
// `input` itself when nothing needs changing.
std::string_view preprocess(std::string_view input, bool trim, std::string& storage) {
  if (trim) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  bool clean = true;
  bool ascii = true;
  for (char c : input) {
    if (c == '\t' || c == '\n' || c == '\r') clean = false;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  // The returned view points into either the caller's text or storage, so both have to outlive its
  // use.
  if (clean && (ascii || base::is_valid_utf8(input))) return input;
  storage.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
  }
  if (!ascii && !base::is_valid_utf8(storage)) storage = base::repair_utf8(storage);
  return storage;
}

}  // namespace

bool UrlParser::run(std::string_view raw_input, const Record* base, Record& url,
                    std::optional<StateOverride> state_override) {
  std::string storage;
  const std::string_view input = preprocess(raw_input, !state_override, storage);
  // Each turn of the loop reads one byte and lets the current state act on it. A state that only
  // picks its successor steps p back, so that the same byte is read again there. With an override
  // the machine starts in the matching state, and several states then return early, once the part
  // being set is complete.
  State state = state_override ? state_of(*state_override) : State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::size_t n = input.size();
  // `p` may step one before the start ("start over"), so it is signed.
  std::ptrdiff_t p = 0;
  // The text after the current byte. At the end of input p + 1 is n + 1, for which substr would
  // throw without the minimum.
  auto remaining = [&]() { return input.substr(std::min(n, static_cast<std::size_t>(p + 1))); };

  for (;; ++p) {
    // Bytes are widened as unsigned, so 0xFF cannot be taken for kEof.
    const int c =
        static_cast<std::size_t>(p) < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(p)]) : kEof;
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::Scheme;
        } else if (!state_override) {
          state = State::NoScheme;
          --p;
        } else {
          return false;
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          if (state_override) {
            const bool buffer_special = special_scheme(buffer) != nullptr;
            // A scheme setter may not cross between special and non-special schemes, because the
            // stored host and path were parsed under the rules of one kind.
            if ((url.special != nullptr) != buffer_special) return false;
            // A file URL has neither credentials nor a port, so a URL that has them cannot become
            // one.
            if ((url.includes_credentials() || url.port) && buffer == "file") return false;
            if (url.is_file() && url.host_kind == HostKind::Empty) return false;
          }
          url.set_scheme(std::move(buffer));
          // A moved-from string is valid but not guaranteed to be empty, and later states expect
          // an empty buffer.
          buffer.clear();
          if (state_override) {
            // Changing http with port 443 to https makes that port the default one, which is
            // stored as none.
            if (url.port && url.special && url.special->port == *url.port) url.port.reset();
            return true;
          }
          if (url.is_file()) {
            state = State::File;
          } else if (url.special && base && base->scheme == url.scheme) {
            // Without "//" after the colon this is a relative reference, so "http:a" against an
            // http base resolves like "a".
            state = State::SpecialRelativeOrAuthority;
          } else if (url.special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = State::PathOrAuthority;
            // Steps over the first "/"; PathOrAuthority then looks whether a second one follows.
            ++p;
          } else {
            url.opaque_path = true;
            url.path.clear();
            state = State::OpaquePath;
          }
        } else if (!state_override) {
          buffer.clear();
          state = State::NoScheme;
          // What looked like a scheme had no colon, so the text is read again from the start as a
          // relative reference; the loop increment turns -1 into 0.
          p = -1;
        } else {
          return false;
        }
        break;

      case State::NoScheme:
        // Without a base there is nothing to resolve against, and a base with an opaque path
        // accepts only a fragment.
        if (!base || (base->opaque_path && c != '#')) return false;
        if (base->opaque_path && c == '#') {
          url.set_scheme(base->scheme);
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.has_query = base->has_query;
          url.fragment.clear();
          url.has_fragment = true;
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.set_scheme(base->scheme);
        if (c == '/' || (url.special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.host_kind = base->host_kind;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          url.has_query = base->has_query;
          if (c == '?') {
            url.query.clear();
            url.has_query = true;
            state = State::Query;
          } else if (c == '#') {
            url.fragment.clear();
            url.has_fragment = true;
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.clear();
            url.has_query = false;
            // Drops the base's last segment: "c" against "/a/b" leaves "/a", to which Path appends
            // "/c".
            url.shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (url.special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A single leading slash keeps the base's authority but not its path or query, so those
          // two are not copied here.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.host_kind = base->host_kind;
          url.port = base->port;
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          // Missing slashes are tolerated: "http:example.com" without a base still has its
          // authority parsed.
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // The earlier "@" turned out to belong to the credentials, so it is added in encoded
          // form; "%" is outside the Userinfo set and is not encoded again. "a@b@host" gives the
          // user name a%40b.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ":" separates user name and password; later ones are encoded as %3A.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b, table_for(EncodeSet::Userinfo));
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return false;
          // Only now is it known that the buffer holds host and port, so p returns to its first
          // byte, which follows the last "@" or starts the authority. The extra 1 makes up for the
          // loop increment.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
      case State::Hostname:
        if (state_override && url.is_file()) {
          --p;
          // File hosts follow their own rules, such as "localhost" becoming empty.
          state = State::FileHost;
        } else if (c == ':' && !inside_brackets) {
          // A colon inside brackets belongs to an IPv6 address and does not get here.
          if (buffer.empty()) return false;
          if (state_override && *state_override == StateOverride::Hostname) return false;
          HostKind kind;
          auto host = parse_host(buffer, !url.special, &kind);
          if (!host) return false;
          url.host = std::move(*host);
          url.host_kind = kind;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
          // Leaves the delimiter for PathStart to read.
          --p;
          if (url.special && buffer.empty()) return false;
          // An empty host would leave the credentials or the port attached to nothing.
          if (state_override && buffer.empty() && (url.includes_credentials() || url.port)) return false;
          HostKind kind;
          auto host = parse_host(buffer, !url.special, &kind);
          if (!host) return false;
          url.host = std::move(*host);
          url.host_kind = kind;
          buffer.clear();
          state = State::PathStart;
          if (state_override) return true;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\') || state_override) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Testing after each digit keeps port at 655359 or less, so a digit string of any
              // length fits.
              if (port > 65535) return false;
            }
            if (url.special && url.special->port == static_cast<int>(port)) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
            // With the Port override "8080abc" therefore sets port 8080, while in a full parse the
            // letter is a failure.
            if (state_override) return true;
          }
          if (state_override) return false;
          state = State::PathStart;
          --p;
        } else {
          return false;
        }
        break;

      case State::File:
        url.set_scheme("file");
        url.host.clear();
        // The host is empty, not absent, which makes url_of write the "//".
        url.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->is_file()) {
          url.host = base->host;
          url.host_kind = base->host_kind;
          url.path = base->path;
          url.query = base->query;
          url.has_query = base->has_query;
          if (c == '?') {
            url.query.clear();
            url.has_query = true;
            state = State::Query;
          } else if (c == '#') {
            url.fragment.clear();
            url.has_fragment = true;
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.clear();
            url.has_query = false;
            // "C:/x" against another file URL starts a new path instead of being joined to the
            // base's directory.
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(p)))) {
              url.shorten_path();
            } else {
              url.path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->is_file()) {
            url.host = base->host;
            url.host_kind = base->host_kind;
            // A path from the root stays on the base's drive: "/x" against a base path of "/C:/a"
            // gives "/C:/x", while "/D:/x" names its own drive.
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(p))) &&
                is_normalized_windows_drive_letter(base->first_segment()) && !base->path.empty()) {
              url.append_segment(base->first_segment());
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!state_override && is_windows_drive_letter(buffer)) {
            state = State::Path;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url.host.clear();
            url.host_kind = HostKind::Empty;
            if (state_override) return true;
            state = State::PathStart;
          } else {
            HostKind kind;
            auto host = parse_host(buffer, !url.special, &kind);
            if (!host) return false;
            if (*host == "localhost") {
              // For a file URL "localhost" and an empty host mean the same, so both are stored as
              // empty.
              host->clear();
              kind = HostKind::Empty;
            }
            url.host = std::move(*host);
            url.host_kind = kind;
            if (state_override) return true;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (url.special) {
          state = State::Path;
          // A special URL gets a path even if the text has none: the end of input is read again in
          // Path, which appends an empty segment and so gives "/".
          if (c != '/' && c != '\\') --p;
        } else if (!state_override && c == '?') {
          url.query.clear();
          url.has_query = true;
          state = State::Query;
        } else if (!state_override && c == '#') {
          url.fragment.clear();
          url.has_fragment = true;
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        } else if (state_override && !url.has_host()) {
          url.append_segment("");
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (url.special && c == '\\') || (!state_override && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (url.special && c == '\\');
          if (is_double_dot(buffer)) {
            url.shorten_path();
            // A final ".." names a directory, so an empty segment follows: "/a/b/.." becomes
            // "/a/", while "/a/b/../c" becomes "/a/c".
            if (!slash) url.append_segment("");
          } else if (is_single_dot(buffer) && !slash) {
            url.append_segment("");
          } else if (!is_single_dot(buffer)) {
            // A first segment "C|" is stored as "C:", so the tests on a stored path need to know
            // just one spelling.
            if (url.is_file() && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.append_segment(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query.clear();
            url.has_query = true;
            state = State::Query;
          } else if (c == '#') {
            url.fragment.clear();
            url.has_fragment = true;
            state = State::Fragment;
          }
        } else {
          // With an override "?" and "#" get here too and are encoded, because text given for a
          // path cannot start a query or fragment.
          append_encoded(buffer, static_cast<char>(c), table_for(EncodeSet::Path));
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query.clear();
          url.has_query = true;
          state = State::Query;
        } else if (c == '#') {
          url.fragment.clear();
          url.has_fragment = true;
          state = State::Fragment;
        } else if (c == ' ') {
          const std::string_view rest = remaining();
          if (rest.starts_with('?') || rest.starts_with('#')) {
            // A space right before the delimiter is encoded, because it would become a trailing
            // space, which a later parse trims, if the query or fragment were removed.
            url.path += "%20";
          } else {
            url.path += ' ';
          }
        } else if (c != kEof) {
          append_encoded(url.path, static_cast<char>(c), table_for(EncodeSet::C0Control));
        }
        break;

      case State::Query:
        if ((!state_override && c == '#') || c == kEof) {
          if (c == '#') {
            url.fragment.clear();
            url.has_fragment = true;
            state = State::Fragment;
          }
        } else {
          // Special schemes also encode the apostrophe. With an override "#" gets here as well and
          // becomes %23.
          append_encoded(url.query, static_cast<char>(c),
                         table_for(url.special ? EncodeSet::SpecialQuery : EncodeSet::Query));
        }
        break;

      case State::Fragment:
        if (c != kEof) append_encoded(url.fragment, static_cast<char>(c), table_for(EncodeSet::Fragment));
        break;
    }
    // Tested after the state has acted, so the end of input is handled like a character, and a
    // state that stepped p back gets its successor another turn with it.
    if (p >= static_cast<std::ptrdiff_t>(n)) break;
  }
  return true;
}

Record UrlParser::record_of(const Url& u) {
  Record r;
  const std::string_view h = u.href_;
  r.set_scheme(std::string(h.substr(0, u.scheme_end_)));
  r.username = h.substr(u.username_begin_, u.username_end_ - u.username_begin_);
  r.password = h.substr(u.password_begin_, u.password_end_ - u.password_begin_);
  r.host_kind = u.host_kind_;
  r.host = h.substr(u.host_begin_, u.host_end_ - u.host_begin_);
  r.port = u.port_;
  r.opaque_path = u.opaque_path_;
  // The path ends where the query starts, else where the fragment starts, else with the string;
  // npos marks an absent part.
  const std::size_t path_end = u.query_begin_ != std::string::npos      ? u.query_begin_
                               : u.fragment_begin_ != std::string::npos ? u.fragment_begin_
                                                                        : h.size();
  r.path = h.substr(u.path_begin_, path_end - u.path_begin_);
  if (u.query_begin_ != std::string::npos) {
    r.has_query = true;
    const std::size_t end = u.fragment_begin_ != std::string::npos ? u.fragment_begin_ : h.size();
    // The stored offset is that of the "?" itself, so a query that is present but empty still
    // differs from none.
    r.query = h.substr(u.query_begin_ + 1, end - u.query_begin_ - 1);
  }
  if (u.fragment_begin_ != std::string::npos) {
    r.has_fragment = true;
    r.fragment = h.substr(u.fragment_begin_ + 1);
  }
  return r;
}

Url UrlParser::url_of(const Record& r) {
  Url u;
  std::string& h = u.href_;
  h.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.size() + r.path.size() + r.query.size() +
            r.fragment.size() + 16);
  h += r.scheme;
  u.scheme_end_ = h.size();
  h += ':';
  if (r.has_host()) {
    h += "//";
    u.username_begin_ = h.size();
    h += r.username;
    u.username_end_ = h.size();
    // An empty password writes no ":". Its two offsets then meet at the end of the user name, so
    // password() is empty.
    if (!r.password.empty()) {
      h += ':';
      u.password_begin_ = h.size();
      h += r.password;
      u.password_end_ = h.size();
    } else {
      u.password_begin_ = u.password_end_ = h.size();
    }
    if (r.includes_credentials()) h += '@';
    u.host_begin_ = h.size();
    h += r.host;
    u.host_end_ = h.size();
    if (r.port) {
      h += ':';
      h += std::to_string(*r.port);
    }
  } else {
    u.username_begin_ = u.username_end_ = u.password_begin_ = u.password_end_ = u.host_begin_ = u.host_end_ = h.size();
    // Without a host, a path such as "//x" would be read back as an authority. The "/." is written
    // before path_begin_ is taken, so pathname() and record_of do not see it.
    if (!r.opaque_path && r.path.starts_with("//")) h += "/.";
  }
  u.path_begin_ = h.size();
  h += r.path;
  if (r.has_query) {
    u.query_begin_ = h.size();
    h += '?';
    h += r.query;
  }
  if (r.has_fragment) {
    u.fragment_begin_ = h.size();
    h += '#';
    h += r.fragment;
  }
  u.host_kind_ = r.host_kind;
  u.port_ = r.port;
  u.opaque_path_ = r.opaque_path;
  return u;
}

// ---------------------------------------------------------------------------

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  std::optional<Record> base_record;
  if (base) base_record = UrlParser::record_of(*base);
  Record record;
  if (!UrlParser::run(input, base_record ? &*base_record : nullptr, record, std::nullopt)) return std::nullopt;
  return UrlParser::url_of(record);
}

Url Url::new_record() { return Url(); }

bool Url::basic_parse(std::string_view input, StateOverride state) {
  // A path and an opaque path are edited only as what they are, as the
  // pathname setter does.
  if ((state == StateOverride::PathStart && opaque_path_) || (state == StateOverride::OpaquePath && !opaque_path_)) {
    return false;
  }
  Record record = UrlParser::record_of(*this);
  if (state == StateOverride::Query) {
    // Query and fragment are emptied because the parser appends to them. The two path states
    // append as well but are not emptied here, so replacing a path takes a call to clear_path
    // first.
    record.query.clear();
    record.has_query = true;
  } else if (state == StateOverride::Fragment) {
    record.fragment.clear();
    record.has_fragment = true;
  }
  // The parser works on a copy, so a false return leaves this URL as it was.
  if (!UrlParser::run(input, nullptr, record, state)) return false;
  *this = UrlParser::url_of(record);
  return true;
}

bool Url::set_username(std::string_view value) {
  Record record = UrlParser::record_of(*this);
  // Credentials need a non-empty host to stand in front of, and file URLs take none.
  if (!record.has_host() || record.host_kind == HostKind::Empty || record.is_file()) return false;
  // The Userinfo set encodes ":", "@" and "/", so the value cannot run over into the password or
  // host when the string is parsed again.
  record.username = percent_encode(value, EncodeSet::Userinfo);
  *this = UrlParser::url_of(record);
  return true;
}

bool Url::set_password(std::string_view value) {
  Record record = UrlParser::record_of(*this);
  if (!record.has_host() || record.host_kind == HostKind::Empty || record.is_file()) return false;
  record.password = percent_encode(value, EncodeSet::Userinfo);
  *this = UrlParser::url_of(record);
  return true;
}

void Url::clear_path(bool opaque) {
  Record record = UrlParser::record_of(*this);
  record.path.clear();
  // The flag decides which of PathStart and OpaquePath basic_parse accepts next.
  record.opaque_path = opaque;
  *this = UrlParser::url_of(record);
}

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
std::string Url::protocol() const { return std::string(scheme()) + ':'; }
std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}
std::string_view Url::password() const {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}
std::string Url::hostname() const { return href_.substr(host_begin_, host_end_ - host_begin_); }
std::string Url::host() const {
  std::string out = hostname();
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}
std::string Url::pathname() const {
  const std::size_t end = query_begin_ != std::string::npos      ? query_begin_
                          : fragment_begin_ != std::string::npos ? fragment_begin_
                                                                 : href_.size();
  return href_.substr(path_begin_, end - path_begin_);
}
std::string_view Url::query() const {
  if (query_begin_ == std::string::npos) return {};
  const std::size_t end = fragment_begin_ != std::string::npos ? fragment_begin_ : href_.size();
  return std::string_view(href_).substr(query_begin_ + 1, end - query_begin_ - 1);
}
std::string_view Url::fragment() const {
  if (fragment_begin_ == std::string::npos) return {};
  return std::string_view(href_).substr(fragment_begin_ + 1);
}
std::string Url::search() const {
  const std::string_view q = query();
  // A query that is present but empty gives "", although href_ keeps its "?".
  return q.empty() ? std::string() : '?' + std::string(q);
}
std::string Url::hash() const {
  const std::string_view f = fragment();
  return f.empty() ? std::string() : '#' + std::string(f);
}
bool Url::has_relative_reference_from(const Url& base) const {
  return !base.opaque_path_ && scheme() == base.scheme() && host_kind_ == base.host_kind_ &&
         std::string_view(href_).substr(host_begin_, host_end_ - host_begin_) ==
             std::string_view(base.href_).substr(base.host_begin_, base.host_end_ - base.host_begin_) &&
         port_ == base.port_;
}

bool Url::is_special() const { return special_scheme(scheme()) != nullptr; }

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL takes the origin of the URL in its path, but only if that is http or https, so
    // the recursion ends after one level.
    const auto inner = Url::parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
    // The parser stores a default port as none, so equal origins come out as equal text.
    return std::string(s) + "://" + host();
  }
  return "null";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SchemeInfo* s = special_scheme(scheme);
  // "file" is in the table but has no port, hence the second test.
  if (!s || s->port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(s->port);
}

bool is_special_scheme(std::string_view scheme) { return special_scheme(scheme) != nullptr; }

std::optional<std::string> parse_host(std::string_view input, bool opaque, HostKind* kind) {
  HostKind ignored;
  // Gives the code below a target even when the caller passes null. The kind is set before the
  // host is fully checked, so it means something only if a host is returned.
  HostKind& k = kind ? *kind : ignored;
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    k = HostKind::Ipv6;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (opaque) {
    k = input.empty() ? HostKind::Empty : HostKind::Opaque;
    return parse_opaque_host(input);
  }
  // Most hosts are plain ASCII without escapes or Punycode labels: domain to
  // ASCII is then lowercasing, done here without the intermediate strings.
  std::optional<std::string> ascii;
  if (!input.empty() && input.find('%') == std::string_view::npos && domain_needs_only_lowercasing(input)) {
    ascii.emplace(input);
    for (char& c : *ascii) c = ascii_lower(c);
  } else {
    ascii = domain_to_ascii(web::percent_decode_utf8(input), false);
    if (!ascii) return std::nullopt;
  }
  // This runs after decoding and mapping, so a delimiter written as an escape, such as "%2F", or
  // produced by the mapping is caught too.
  for (char c : *ascii) {
    if (is_forbidden_domain_char(c)) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    k = HostKind::Ipv4;
    return parse_ipv4(*ascii);
  }
  k = HostKind::Domain;
  return ascii;
}

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  return web::idna_to_ascii(domain, be_strict);
}

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  const EncodeTable& table = table_for(set);
  for (char c : input) append_encoded(out, c, table);
  return out;
}

}  // namespace vorlena::web
