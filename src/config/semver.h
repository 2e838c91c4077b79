// A Semantic Versioning 2.0.0 version, as the package information carries it.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vorlena::context {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // the dot-separated identifiers after "-", or empty
  std::string build;        // the dot-separated identifiers after "+", or empty

  // Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly: no leading zeros in
  // numbers, no empty identifiers, only [0-9A-Za-z-] in identifiers.
  static Result<SemVer> parse(std::string_view text);

  std::string to_string() const;

  // Precedence: build metadata is ignored, a pre-release sorts before its
  // release, numeric identifiers compare as numbers and before alphanumeric ones.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace vorlena::context
