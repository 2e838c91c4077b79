// Writes the Unicode tables of the core's domain-name processing as C++
// source, read from ICU's data (UTS #46 mapping, normalisation, Bidi_Class,
// Joining_Type, General_Category). Runs at build time on the build machine;
// the program itself never links ICU.
//
// Usage: desk_gen_unicode_tables OUTPUT.cpp
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

std::u32string to_u32(const icu::UnicodeString& s) {
  std::u32string out;
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

enum Bidi { L, R, AL, EN, ES, ET, AN, CS, NSM, BN, ON, Other };
enum Joining { JU, JC, JD, JL, JR, JT };

int bidi_of(UChar32 c) {
  switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT: return L;
    case U_RIGHT_TO_LEFT: return R;
    case U_RIGHT_TO_LEFT_ARABIC: return AL;
    case U_EUROPEAN_NUMBER: return EN;
    case U_EUROPEAN_NUMBER_SEPARATOR: return ES;
    case U_EUROPEAN_NUMBER_TERMINATOR: return ET;
    case U_ARABIC_NUMBER: return AN;
    case U_COMMON_NUMBER_SEPARATOR: return CS;
    case U_DIR_NON_SPACING_MARK: return NSM;
    case U_BOUNDARY_NEUTRAL: return BN;
    case U_OTHER_NEUTRAL: return ON;
    default: return Other;
  }
}

int joining_of(UChar32 c) {
  switch (u_getIntPropertyValue(c, UCHAR_JOINING_TYPE)) {
    case U_JT_JOIN_CAUSING: return JC;
    case U_JT_DUAL_JOINING: return JD;
    case U_JT_LEFT_JOINING: return JL;
    case U_JT_RIGHT_JOINING: return JR;
    case U_JT_TRANSPARENT: return JT;
    default: return JU;
  }
}

bool is_mark(UChar32 c) {
  const int8_t t = u_charType(c);
  return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_COMBINING_SPACING_MARK;
}

void write_array(FILE* out, const char* decl, const std::vector<uint32_t>& values, bool pairs) {
  std::fprintf(out, "%s = {\n", decl);
  for (size_t i = 0; i < values.size(); i += pairs ? 2 : 1) {
    if (pairs) {
      std::fprintf(out, "{0x%X,0x%X},", values[i], values[i + 1]);
    } else {
      std::fprintf(out, "0x%X,", values[i]);
    }
    if ((i / (pairs ? 2 : 1)) % 8 == 7) std::fputc('\n', out);
  }
  std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* uts46 = icu::Normalizer2::getInstance(nullptr, "uts46", UNORM2_COMPOSE, error);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
  if (U_FAILURE(error)) {
    std::fprintf(stderr, "ICU: %s\n", u_errorName(error));
    return 1;
  }

  // UTS #46 mapping. ICU's "uts46" data maps a disallowed code point to
  // U+FFFD (so U+FFFD itself looks valid, and is not) and an ignored one to
  // nothing.
  std::vector<uint32_t> idna_ranges, idna_pool;
  std::map<std::u32string, uint32_t> pool_index;
  uint32_t last_value = UINT32_MAX;
  for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
    uint32_t value;
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFD) {
      value = 2u << 30;
    } else {
      icu::UnicodeString mapped;
      uts46->normalize(icu::UnicodeString(static_cast<UChar32>(c)), mapped, error);
      const std::u32string m = to_u32(mapped);
      if (m.empty()) {
        value = 1u << 30;
      } else if (m.size() == 1 && m[0] == c) {
        value = 0;
      } else if (m.find(U'\uFFFD') != std::u32string::npos) {
        value = 2u << 30;
      } else {
        auto [it, inserted] = pool_index.emplace(m, static_cast<uint32_t>(idna_pool.size()));
        if (inserted) idna_pool.insert(idna_pool.end(), m.begin(), m.end());
        value = (3u << 30) | (static_cast<uint32_t>(m.size()) << 24) | it->second;
      }
    }
    if (value != last_value || (value >> 30) == 3) {
      idna_ranges.push_back(static_cast<uint32_t>(c));
      idna_ranges.push_back(value);
      last_value = value;
    }
  }

  std::vector<uint32_t> property_ranges;
  last_value = UINT32_MAX;
  for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
    const UChar32 u = static_cast<UChar32>(c);
    const uint32_t value = u_getCombiningClass(u) | (static_cast<uint32_t>(bidi_of(u)) << 8) |
                           (static_cast<uint32_t>(joining_of(u)) << 13) | (is_mark(u) ? 1u << 16 : 0u);
    if (value != last_value) {
      property_ranges.push_back(static_cast<uint32_t>(c));
      property_ranges.push_back(value);
      last_value = value;
    }
  }

  // Canonical decompositions (Hangul is algorithmic) and primary composites.
  std::vector<uint32_t> decompositions, decomposition_pool;
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> compositions;
  for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
    if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xD800 && c <= 0xDFFF)) continue;
    const UChar32 u = static_cast<UChar32>(c);
    icu::UnicodeString full;
    if (!nfc->getDecomposition(u, full)) continue;
    const std::u32string d = to_u32(full);
    decompositions.push_back(static_cast<uint32_t>(c));
    decompositions.push_back((static_cast<uint32_t>(decomposition_pool.size()) << 5) | static_cast<uint32_t>(d.size()));
    decomposition_pool.insert(decomposition_pool.end(), d.begin(), d.end());
    icu::UnicodeString raw;
    if (nfc->getRawDecomposition(u, raw)) {
      const std::u32string r = to_u32(raw);
      if (r.size() == 2 && nfc->composePair(static_cast<UChar32>(r[0]), static_cast<UChar32>(r[1])) == u) {
        compositions.emplace_back(r[0], r[1], c);
      }
    }
  }
  std::sort(compositions.begin(), compositions.end());
  std::vector<uint32_t> composition_flat;
  for (auto [a, b, c] : compositions) composition_flat.insert(composition_flat.end(), {a, b, c});

  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Generated by tools/gen_unicode_tables.cpp from ICU %s (Unicode %s). Do not edit.\n"
               "#include \"web/unicode_tables.h\"\n\nnamespace vorlena::shell::unicode {\n\n",
               U_ICU_VERSION, U_UNICODE_VERSION);
  std::fprintf(out, "const char kUnicodeVersion[] = \"%s\";\n", U_UNICODE_VERSION);
  write_array(out, "const IdnaRange kIdnaRanges[]", idna_ranges, true);
  std::fprintf(out, "const std::size_t kIdnaRangeCount = %zu;\n", idna_ranges.size() / 2);
  write_array(out, "const char32_t kIdnaMappings[]", idna_pool, false);
  write_array(out, "const PropertyRange kPropertyRanges[]", property_ranges, true);
  std::fprintf(out, "const std::size_t kPropertyRangeCount = %zu;\n", property_ranges.size() / 2);
  write_array(out, "const Decomposition kDecompositions[]", decompositions, true);
  std::fprintf(out, "const std::size_t kDecompositionCount = %zu;\n", decompositions.size() / 2);
  write_array(out, "const char32_t kDecompositionPool[]", decomposition_pool, false);
  std::fprintf(out, "const Composition kCompositions[] = {\n");
  for (size_t i = 0; i < composition_flat.size(); i += 3) {
    std::fprintf(out, "{0x%X,0x%X,0x%X},", composition_flat[i], composition_flat[i + 1], composition_flat[i + 2]);
    if ((i / 3) % 6 == 5) std::fputc('\n', out);
  }
  std::fprintf(out, "};\nconst std::size_t kCompositionCount = %zu;\n", compositions.size());
  std::fprintf(out, "\n}  // namespace vorlena::shell::unicode\n");
  if (std::fclose(out) != 0 || U_FAILURE(error)) return 1;
  return 0;
}
