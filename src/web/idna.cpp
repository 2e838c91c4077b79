/*
 * Converts a domain name to its ASCII form: code points are mapped through the tables, the result
 * is composed to NFC and split at the dots, and the labels are then validated and encoded one by
 * one. A label that already starts with "xn--" is decoded and checked in its Unicode form, but its
 * own ASCII text goes into the output. The Bidi rule waits until the labels are all collected,
 * since one right-to-left label subjects the others to it as well. Pure ASCII names without
 * Punycode labels skip these steps when the strict rules are off.
 */
#include "web/idna.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/utf8.h"
#include "web/unicode_tables.h"

namespace vorlena::web {

namespace {

using unicode::Bidi;
using unicode::IdnaStatus;
using unicode::Joining;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// --- Table lookups ----------------------------------------------------------

template <class Range>
const Range& range_of(const Range* ranges, std::size_t count, char32_t c) {
  const Range* end = ranges + count;
  const Range* it = std::upper_bound(ranges, end, c, [](char32_t v, const Range& r) { return v < r.first; });
  // The entry before the first one that starts beyond c is the one that covers c. This needs a
  // table sorted by `first` whose initial entry starts at 0; otherwise it - 1 could point before
  // the array.
  return *(it - 1);
}

std::uint32_t properties(char32_t c) {
  return range_of(unicode::kPropertyRanges, unicode::kPropertyRangeCount, c).value;
}
std::uint8_t combining_class(char32_t c) { return static_cast<std::uint8_t>(properties(c) & 0xFF); }
Bidi bidi_class(char32_t c) { return static_cast<Bidi>((properties(c) >> 8) & 0x1F); }
Joining joining_type(char32_t c) { return static_cast<Joining>((properties(c) >> 13) & 0x7); }
bool is_mark(char32_t c) { return (properties(c) >> 16) & 1; }

IdnaStatus idna_status(char32_t c, std::u32string_view* mapping) {
  const std::uint32_t v = range_of(unicode::kIdnaRanges, unicode::kIdnaRangeCount, c).value;
  const auto status = static_cast<IdnaStatus>(v >> 30);
  // Only a Mapped entry writes the view, which points into the static table and so needs no owner.
  // A caller that wants just the status passes null.
  if (status == IdnaStatus::Mapped && mapping) {
    *mapping = std::u32string_view(unicode::kIdnaMappings + (v & 0xFFFFFF), (v >> 24) & 0x3F);
  }
  return status;
}

// --- Normalisation (NFC) ------------------------------------------------------

constexpr char32_t kHangulBase = 0xAC00, kLeadBase = 0x1100, kVowelBase = 0x1161, kTrailBase = 0x11A7;
// Index 0 of the 28 trailing values means "no trailing consonant", so 19 * 21 * 28 gives the 11172
// syllables.
constexpr char32_t kLeadCount = 19, kVowelCount = 21, kTrailCount = 28, kSyllableCount = 11172;

void decompose(char32_t c, std::u32string& out) {
  if (c >= kHangulBase && c < kHangulBase + kSyllableCount) {
    // Hangul is computed instead of looked up. For U+D55C, s is 10588: divided by 588 it gives
    // lead 18, and the remainder 4 gives vowel 0 and trail 4, so the output is U+1112 U+1161
    // U+11AB.
    const char32_t s = c - kHangulBase;
    out.push_back(kLeadBase + s / (kVowelCount * kTrailCount));
    out.push_back(kVowelBase + (s % (kVowelCount * kTrailCount)) / kTrailCount);
    if (s % kTrailCount) out.push_back(kTrailBase + s % kTrailCount);
    return;
  }
  const auto* begin = unicode::kDecompositions;
  const auto* end = begin + unicode::kDecompositionCount;
  const auto* it =
      std::lower_bound(begin, end, c, [](const unicode::Decomposition& d, char32_t v) { return d.code_point < v; });
  if (it == end || it->code_point != c) {
    out.push_back(c);
    return;
  }
  out.append(unicode::kDecompositionPool + (it->value >> 5), it->value & 31);
}

// Returns the composite of a pair, or 0 when there is none. Hangul goes in two steps, the reverse
// of decompose: lead and vowel form a syllable, which then takes a trailing consonant only if it
// has none yet, as the modulo test checks.
char32_t compose_pair(char32_t a, char32_t b) {
  if (a >= kLeadBase && a < kLeadBase + kLeadCount && b >= kVowelBase && b < kVowelBase + kVowelCount) {
    return kHangulBase + ((a - kLeadBase) * kVowelCount + (b - kVowelBase)) * kTrailCount;
  }
  if (a >= kHangulBase && a < kHangulBase + kSyllableCount && (a - kHangulBase) % kTrailCount == 0 && b > kTrailBase &&
      b < kTrailBase + kTrailCount) {
    return a + (b - kTrailBase);
  }
  const auto* begin = unicode::kCompositions;
  const auto* end = begin + unicode::kCompositionCount;
  const auto* it =
      std::lower_bound(begin, end, std::pair{a, b}, [](const unicode::Composition& x, std::pair<char32_t, char32_t> v) {
        return x.first != v.first ? x.first < v.first : x.second < v.second;
      });
  return (it != end && it->first == a && it->second == b) ? it->composite : 0;
}

std::u32string nfc(std::u32string_view input) {
  std::u32string d;
  d.reserve(input.size());
  for (char32_t c : input) decompose(c, d);
  // Canonical ordering: a stable sort of each run of non-starters by class.
  for (std::size_t i = 1; i < d.size(); ++i) {
    const std::uint8_t ccc = combining_class(d[i]);
    // Starters stay where they are, and since their class 0 is not greater than ccc, the inner
    // loop also stops at them.
    if (ccc == 0) continue;
    std::size_t j = i;
    // The strict comparison keeps marks of equal class in their input order. In a, U+0301 (class
    // 230), U+0323 (class 220) the last two swap, after which a and U+0323 can compose to U+1EA1.
    while (j > 0 && combining_class(d[j - 1]) > ccc) {
      std::swap(d[j], d[j - 1]);
      --j;
    }
  }
  // Canonical composition.
  std::u32string out;
  out.reserve(d.size());
  std::size_t starter = std::u32string::npos;
  std::uint8_t last_ccc = 0;
  for (char32_t c : d) {
    const std::uint8_t ccc = combining_class(c);
    if (starter != std::u32string::npos) {
      const bool adjacent = starter + 1 == out.size();
      // A character can reach the starter if nothing stands between them, or if the last one kept
      // has a lower, non-zero class; an equal or higher class blocks it.
      if (adjacent || (last_ccc != 0 && last_ccc < ccc)) {
        if (const char32_t composite = compose_pair(out[starter], c)) {
          out[starter] = composite;
          // last_ccc stays as it was, because the absorbed character is not in out and cannot
          // block a later one.
          continue;
        }
      }
    }
    if (ccc == 0) starter = out.size();
    last_ccc = ccc;
    out.push_back(c);
  }
  return out;
}

// --- Validity -----------------------------------------------------------------

// RFC 5892 appendix A (CONTEXTJ) for ZERO WIDTH NON-JOINER and JOINER.
bool joiners_ok(std::u32string_view label) {
  constexpr std::uint8_t kVirama = 9;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != 0x200C && c != 0x200D) continue;
    // A joiner straight after a virama is allowed; ZERO WIDTH JOINER has no other permitted
    // context.
    if (i > 0 && combining_class(label[i - 1]) == kVirama) continue;
    if (c == 0x200D) return false;
    // (L|D) T* ZWNJ T* (R|D)
    std::size_t j = i;
    while (j > 0 && joining_type(label[j - 1]) == Joining::T) --j;
    // The non-joiner needs letters that connect towards it on both sides, with transparent
    // characters skipped. Between two Latin letters, whose type is U, it is rejected.
    if (j == 0) return false;
    const Joining before = joining_type(label[j - 1]);
    if (before != Joining::L && before != Joining::D) return false;
    std::size_t k = i + 1;
    while (k < label.size() && joining_type(label[k]) == Joining::T) ++k;
    if (k == label.size()) return false;
    const Joining after = joining_type(label[k]);
    if (after != Joining::R && after != Joining::D) return false;
  }
  return true;
}

// RFC 5893 section 2 (the Bidi rule), for each label of a Bidi domain name.
bool bidi_rule_ok(std::u32string_view label) {
  if (label.empty()) return true;
  const Bidi first = bidi_class(label[0]);
  // Digits cannot open a label here, so next to a Hebrew label a plain "123" label fails as well.
  if (first != Bidi::L && first != Bidi::R && first != Bidi::AL) return false;
  std::size_t end = label.size();
  while (end > 0 && bidi_class(label[end - 1]) == Bidi::NSM) --end;
  if (end == 0) return false;
  const Bidi last = bidi_class(label[end - 1]);
  if (first == Bidi::L) {
    for (char32_t c : label) {
      switch (bidi_class(c)) {
        case Bidi::L:
        case Bidi::EN:
        case Bidi::ES:
        case Bidi::CS:
        case Bidi::ET:
        case Bidi::ON:
        case Bidi::BN:
        case Bidi::NSM: break;
        default: return false;
      }
    }
    return last == Bidi::L || last == Bidi::EN;
  }
  bool has_en = false, has_an = false;
  for (char32_t c : label) {
    switch (bidi_class(c)) {
      case Bidi::EN: has_en = true; break;
      case Bidi::AN: has_an = true; break;
      case Bidi::R:
      case Bidi::AL:
      case Bidi::ES:
      case Bidi::CS:
      case Bidi::ET:
      case Bidi::ON:
      case Bidi::BN:
      case Bidi::NSM: break;
      default: return false;
    }
  }
  if (has_en && has_an) return false;
  return last == Bidi::R || last == Bidi::AL || last == Bidi::EN || last == Bidi::AN;
}

bool is_rtl(char32_t c) {
  const Bidi b = bidi_class(c);
  return b == Bidi::R || b == Bidi::AL || b == Bidi::AN;
}

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

bool starts_with_xn(std::u32string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-';
}

// The validity criteria of UTS #46 section 4.1 that the mapping step does
// not already guarantee.
bool label_valid(std::u32string_view label, bool decoded) {
  if (label.empty()) return true;
  if (starts_with_xn(label)) return false;  // CheckHyphens is off, so "xn--" may not hide another "xn--"
  if (is_mark(label[0])) return false;
  // Other labels were mapped and normalised by the caller, but Punycode can decode to anything, so
  // the outcome of those two steps is verified here. The dot is tested by name because the decoded
  // label is not split again.
  if (decoded) {
    if (nfc(label) != label) return false;
    for (char32_t c : label) {
      if (c == '.' || idna_status(c, nullptr) != IdnaStatus::Valid) return false;
    }
  }
  return joiners_ok(label);
}

// --- Punycode (RFC 3492) ------------------------------------------------------

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72, kInitialN = 128;

// Derives the bias for the next number from the size of this delta, so that the digit thresholds
// suit deltas of similar size. The first delta is damped harder because it includes the jump from
// 128 to the script's range. With delta 745, 6 points and `first` set, 745 / 700 is 1, and 36 * 1
// / 39 gives a bias of 0.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Letters stand for 0 to 25 and digits for 26 to 35; decode_digit has to stay the inverse of this.
char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

int decode_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string out;
  // The last hyphen is the delimiter, since the literal ASCII part may contain hyphens while the
  // encoded digits cannot.
  const std::size_t delimiter = input.rfind('-');
  std::size_t pos = 0;
  if (delimiter != std::string_view::npos) {
    for (std::size_t i = 0; i < delimiter; ++i) {
      if (static_cast<unsigned char>(input[i]) >= 0x80) return std::nullopt;
      out.push_back(static_cast<unsigned char>(input[i]));
    }
    pos = delimiter + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  constexpr std::uint32_t kMax = UINT32_MAX;
  while (pos < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= input.size()) return std::nullopt;
      const int digit = decode_digit(input[pos++]);
      if (digit < 0) return std::nullopt;
      const auto d = static_cast<std::uint32_t>(digit);
      if (d > (kMax - i) / w) return std::nullopt;
      i += d * w;
      // In "bcher-kva" the digits are 10, 21 and 0 with weights 1, 35 and 1225, so i becomes 745;
      // the 0 lies below its threshold of 26 and ends the number.
      const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
      if (d < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto length = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, length, old_i == 0);
    // One number carries both code point and position: with 745 and length 6, n rises by 124 to
    // 252 (U+00FC) and i becomes 1, which turns "bcher" into "bücher".
    if (i / length > kMax - n) return std::nullopt;
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return std::nullopt;
    out.insert(out.begin() + i, n);
    ++i;
  }
  return out;
}

std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const auto basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  // Pure ASCII input would end in this hyphen; idna_to_ascii calls the encoder only for labels
  // with a non-ASCII character.
  if (basic > 0) out.push_back('-');
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < input.size()) {
    std::uint32_t m = UINT32_MAX;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return std::nullopt;
    // Jumps over code points that do not occur, each worth handled + 1 positions. For "bücher"
    // that is (252 - 128) * 6 = 744, and the b in front of the ü adds one more.
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out.push_back(encode_digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(encode_digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

bool domain_needs_only_lowercasing(std::string_view domain) {
  for (std::size_t at = 0; at <= domain.size();) {
    // find gives npos after the last dot. The minimum turns that into the end of the text, so `at`
    // moves past the size and the loop stops, after a trailing dot too.
    const std::size_t dot = std::min(domain.find('.', at), domain.size());
    const std::string_view label = domain.substr(at, dot - at);
    if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-') {
      return false;
    }
    if (!std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      return false;
    }
    at = dot + 1;
  }
  return true;
}

std::optional<std::string> idna_to_ascii(std::string_view domain, bool be_strict) {
  // ASCII input without Punycode labels: mapping is lowercasing, and nothing
  // else applies unless the strict rules are asked for.
  if (!be_strict && domain_needs_only_lowercasing(domain)) {
    if (domain.empty()) return std::nullopt;
    std::string out(domain);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }

  // 1. Map.
  std::u32string mapped;
  const std::u32string input = base::decode_utf8(domain);
  mapped.reserve(input.size());
  // Mapping comes before the split because other full stops, such as U+3002, turn into "." only
  // here.
  for (char32_t c : input) {
    std::u32string_view mapping;
    switch (idna_status(c, &mapping)) {
      case IdnaStatus::Valid: mapped.push_back(c); break;
      case IdnaStatus::Ignored: break;
      case IdnaStatus::Mapped: mapped.append(mapping); break;
      case IdnaStatus::Disallowed: return std::nullopt;
    }
  }
  // 2. Normalise.
  const std::u32string normalized = nfc(mapped);
  if (be_strict) {
    for (char32_t c : normalized) {
      const bool ldh = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
      // The three symbols are the composed forms of "=", "<" and ">" with a combining slash, so
      // after nfc the ASCII test alone would not see them.
      if ((c < 0x80 && !ldh) || c == 0x2260 || c == 0x226E || c == 0x226F) return std::nullopt;
    }
  }
  // 3. Break into labels; 4. convert and validate.
  std::vector<std::u32string> labels;  // Unicode form, for validation
  std::vector<std::string> ascii;      // the ToASCII form of each label
  bool bidi_domain = false;
  for (std::size_t at = 0; at <= normalized.size();) {
    const std::size_t dot = std::min(normalized.find(U'.', at), normalized.size());
    std::u32string label = normalized.substr(at, dot - at);
    at = dot + 1;
    std::string label_ascii;
    if (starts_with_xn(label)) {
      if (!is_ascii(label)) return std::nullopt;
      std::string encoded(label.begin() + 4, label.end());
      auto decoded = punycode_decode(encoded);
      // A label such as "xn--abc-" decodes to plain ASCII and is refused, as the same name would
      // otherwise have two spellings.
      if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
      if (!label_valid(*decoded, true)) return std::nullopt;
      // Copied before label is overwritten with the decoded form, which the Bidi check needs.
      label_ascii.assign(label.begin(), label.end());
      label = std::move(*decoded);
    } else {
      if (!label_valid(label, false)) return std::nullopt;
      if (is_ascii(label)) {
        label_ascii.assign(label.begin(), label.end());
      } else {
        auto encoded = punycode_encode(label);
        if (!encoded) return std::nullopt;
        label_ascii = "xn--" + *encoded;
      }
    }
    bidi_domain = bidi_domain || std::any_of(label.begin(), label.end(), is_rtl);
    labels.push_back(std::move(label));
    ascii.push_back(std::move(label_ascii));
  }
  if (bidi_domain) {
    for (const auto& label : labels) {
      if (!bidi_rule_ok(label)) return std::nullopt;
    }
  }
  // 5. Join.
  std::string out;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (i) out += '.';
    out += ascii[i];
  }
  if (be_strict) {
    const std::size_t total = out.size() - (out.ends_with('.') ? 1 : 0);
    if (total < 1 || total > 253) return std::nullopt;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
      // A final empty label is the DNS root and is allowed, unless it is the sole label.
      const bool trailing_root = i + 1 == ascii.size() && ascii[i].empty() && i > 0;
      if (!trailing_root && (ascii[i].empty() || ascii[i].size() > 63)) return std::nullopt;
    }
  }
  // Input made only of ignored code points, such as a lone soft hyphen, ends up here.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace vorlena::web
