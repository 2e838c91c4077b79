// Unicode data for domain-name processing, generated at build time from
// ICU's data by tools/gen_unicode_tables.cpp (never edited by hand).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlena::shell::unicode {

// UTS #46 mapping for nontransitional processing without STD3 rules: the
// deviation characters are valid; "disallowed_STD3_*" entries are valid or
// mapped, and the strict mode checks ASCII after mapping.
enum class IdnaStatus : std::uint8_t { Valid = 0, Ignored = 1, Disallowed = 2, Mapped = 3 };

// A run of code points from `first` up to the next entry's `first`.
// `value`: status in bits 30-31; for Mapped, the mapping's length in bits
// 24-29 and its start in kIdnaMappings in bits 0-23.
struct IdnaRange {
  char32_t first;
  std::uint32_t value;
};

// Character properties per run of code points from `first` up to the next
// entry's `first`: canonical combining class in bits 0-7, Bidi_Class
// (enum Bidi) in bits 8-12, Joining_Type (enum Joining) in bits 13-15, and
// bit 16 set for General_Category Mark.
struct PropertyRange {
  char32_t first;
  std::uint32_t value;
};

enum class Bidi : std::uint8_t { L, R, AL, EN, ES, ET, AN, CS, NSM, BN, ON, Other };
enum class Joining : std::uint8_t { U, C, D, L, R, T };

// A code point's full canonical decomposition (Hangul syllables excepted):
// `value` holds the start in kDecompositionPool in bits 5-31 and the length
// in bits 0-4.
struct Decomposition {
  char32_t code_point;
  std::uint32_t value;
};

// A primary composite, sorted by (first, second).
struct Composition {
  char32_t first, second, composite;
};

extern const IdnaRange kIdnaRanges[];
extern const std::size_t kIdnaRangeCount;
extern const char32_t kIdnaMappings[];
extern const PropertyRange kPropertyRanges[];
extern const std::size_t kPropertyRangeCount;
extern const Decomposition kDecompositions[];
extern const std::size_t kDecompositionCount;
extern const char32_t kDecompositionPool[];
extern const Composition kCompositions[];
extern const std::size_t kCompositionCount;
extern const char kUnicodeVersion[];

}  // namespace vorlena::shell::unicode
