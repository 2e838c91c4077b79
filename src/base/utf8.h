// UTF-8 read one sequence at a time and code points written as UTF-8: one
// reading of which bytes are well-formed, shared by every layer. Callers
// choose what ill-formed bytes become (U+FFFD, a failure, or their own rule).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlena::base {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// One sequence read from a text.
struct Utf8Sequence {
  char32_t code_point;  // U+FFFD when ill-formed
  std::size_t length;   // bytes taken: the sequence, or its maximal ill-formed subpart (at least 1)
  bool well_formed;
};

// Reads the sequence that starts at `bytes[at]` (at < bytes.size()).
// Well-formed means the shortest form of a scalar value: no overlong forms, no
// surrogates, nothing above U+10FFFF. An ill-formed sequence spans its maximal
// subpart, as the Unicode standard and browsers count it: the bytes that
// could still begin a well-formed sequence, or the one byte that cannot.
Utf8Sequence read_utf8(std::string_view bytes, std::size_t at);

// True when every sequence of `bytes` is well-formed.
bool is_valid_utf8(std::string_view bytes);

// What ill-formed bytes become when reading a whole text: browsers' rule,
// each maximal ill-formed subpart as one U+FFFD, or a failure.
enum class BadUtf8 { Replace, Fail };

// The code points of `bytes`. With BadUtf8::Fail an ill-formed text gives
// false and leaves `out` unspecified.
bool decode_utf8(std::string_view bytes, std::u32string& out, BadUtf8 policy);
// The code points of `bytes`, each maximal ill-formed subpart as U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// `bytes` with each maximal ill-formed subpart replaced by U+FFFD, so always
// valid UTF-8; a byte-order mark is kept.
std::string repair_utf8(std::string_view bytes);

// Writes a code point (at most U+10FFFF) as UTF-8. Surrogates are written in
// their three-byte form: callers that hold them (regular expressions built
// from JavaScript source) keep them as they are.
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view code_points);

}  // namespace vorlena::base
