#include "bridge/transport/address_cache.h"

#include <gtest/gtest.h>

namespace vorlena::bridge {
namespace {

// A page's calls usually come from one address; a call from another address,
// or one that is no URL at all, must never get the address parsed before it.
TEST(AddressCache, GivesWhatTheParserGivesForEachTextInTurn) {
  AddressCache cache;
  const char* texts[] = {"https://app.vorlena.com",  "https://app.vorlena.com", "https://evil.example",
                         "not a url",                "not a url",               "https://app.vorlena.com",
                         "https://app.vorlena.com/", "null",                    "desk://localhost"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto expected = web::Url::parse(text);
    const auto cached = cache.parse(text);
    ASSERT_EQ(cached != nullptr, expected.has_value());
    if (expected) {
      EXPECT_EQ(cached->href(), expected->href());
    }
  }
}

// Calls from one document share one record; a call still holding it keeps
// its own address when the next call comes from another document.
TEST(AddressCache, SharesARecordWithoutLettingAnotherAddressChangeIt) {
  AddressCache cache;
  const auto first = cache.parse("https://app.vorlena.com/a");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.parse("https://app.vorlena.com/a"), first);
  const auto other = cache.parse("https://evil.example/");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(first->href(), "https://app.vorlena.com/a");
  EXPECT_EQ(other->href(), "https://evil.example/");
  EXPECT_EQ(cache.parse("not a url"), nullptr);
  EXPECT_NE(cache.parse("https://app.vorlena.com/a"), first);
}

}  // namespace
}  // namespace vorlena::bridge
