/*
 * Pins the Z85 text encoding, and the invocation keys built on it, to known vectors and exact
 * outputs. Encoding turns four bytes into five characters, so the sixteen bytes of a key become
 * twenty characters, and a length that is not a multiple of four gives no result. One helper
 * checks the form of fixed and generated keys alike, so both are held to the same alphabet and
 * quoting rules.
 */
#include "bridge/invocation_key.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace vorlena::bridge {
namespace {

std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  // Takes two digits at a time; the bound `i + 1` leaves out an odd last digit, and an empty
  // string gives an empty vector.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(Z85, EncodesTheRfcVectorsAndTheExtremes) {
  struct Case {
    const char* hex;
    const char* text;
  };
  const Case cases[] = {
      {"864FD26FB559F75B", "HelloWorld"},  // ZeroMQ RFC 32
      {"8E0BDD697628B91D8F245587EE95C5B04D48963F79259877B49CD9063AEAD3B7",
       "JTKVSB%%)wK0E.X)V>+}o?pNmC{O&4W4b!Ni{Lh6"},  // the RFC's CURVE secret key
      {"", ""},
      {"00000000", "00000"},
      {"FFFFFFFF", "%nSc0"},                                         // the largest group starts at index 82
      {"000102030405060708090A0B0C0D0E0F", "009c61o!#m2NH?C3>iWS"},  // bytes are never reordered
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = hex_bytes(c.hex);
    EXPECT_EQ(z85_encode(bytes), std::optional<std::string>(c.text)) << c.hex;
  }
}

TEST(Z85, RejectsLengthsThatAreNotAMultipleOfFour) {
  for (std::size_t n : {1u, 2u, 3u, 5u, 15u, 17u}) {
    const std::vector<std::uint8_t> bytes(n, 0x42);
    EXPECT_EQ(z85_encode(bytes), std::nullopt) << n;
  }
}

void expect_well_formed(const std::string& key) {
  // ASSERT leaves this helper, not the calling test; it guards the indexing up to key[15] below.
  ASSERT_EQ(key.size(), InvocationKey::kTextLength);
  for (char c : key) EXPECT_NE(kZ85Alphabet.find(c), std::string_view::npos) << key;
  for (std::size_t group = 0; group < 4; ++group) {
    // A group holds at most 4294967295, and dividing that by 85^4 = 52200625 gives 82, so a first
    // digit cannot be larger.
    EXPECT_LE(kZ85Alphabet.find(key[group * 5]), 82u) << key;  // never "$" or "#"
  }
  // Goes into JSON strings and single-quoted script strings unescaped.
  EXPECT_EQ(nlohmann::json(key).dump(), "\"" + key + "\"");
  // JSON leaves single quotes and backticks unescaped, so the dump() comparison would not notice
  // them.
  EXPECT_EQ(key.find_first_of("'\\`"), std::string::npos) << key;
}

TEST(InvocationKey, FromBytesIsTheZ85TextOfTheSixteenBytes) {
  std::array<std::uint8_t, 16> all_ones;
  all_ones.fill(0xFF);
  EXPECT_EQ(InvocationKey::from_bytes(all_ones).text(), "%nSc0%nSc0%nSc0%nSc0");
  expect_well_formed(InvocationKey::from_bytes(all_ones).text());
}

TEST(InvocationKey, GeneratedKeysAreWellFormedAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const InvocationKey key = InvocationKey::generate().value();
    expect_well_formed(key.text());
    seen.insert(key.text());
  }
  // A set keeps one copy of equal texts, so a size of 64 means that no two keys were the same.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace vorlena::bridge
