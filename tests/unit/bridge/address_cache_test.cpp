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
    ASSERT_EQ(cached.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(cached->href(), expected->href());
    }
  }
}

}  // namespace
}  // namespace vorlena::bridge
