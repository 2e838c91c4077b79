// What both platforms share of one program per data folder: the claim's name
// and the one request a later start sends.
#include "app/single_instance.h"

#include <gtest/gtest.h>

namespace vorlena::app {
namespace {

// Checks the name a start claims for its data folder and the one-line text a later start sends.
// Names must be equal for one folder in different spellings, differ between folders, and end in a
// 16-character suffix. Requests are written and read by a pair of functions that must agree: what
// the writer produces, the reader accepts.
TEST(InstanceName, NamesTheIdentifierAndTellsDataFoldersApart) {
  const std::string name = instance_name("com.vorlena.desktop", std::filesystem::path("/home/a/.local/share/x"));
  EXPECT_EQ(name.rfind("com.vorlena.desktop-", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("com.vorlena.desktop-").size() + 16);
  EXPECT_EQ(name, instance_name("com.vorlena.desktop", std::filesystem::path("/home/a/.local/share/./x/")))
      << "one folder, however it is written";
  EXPECT_NE(name, instance_name("com.vorlena.desktop", std::filesystem::path("/home/b/.local/share/x")));
  EXPECT_NE(name, instance_name("com.vorlena.desktop", std::nullopt));
  const std::string odd = instance_name("a/b\\c d", std::nullopt);
  // Slash, backslash and space each become a dash; the fourth dash is the separator before the
  // suffix.
  EXPECT_EQ(odd.substr(0, 8), "a-b-c-d-") << "no character that a path or mutex name gives a meaning";
}

TEST(ActivationRequest, ReadsWhatALaterStartSends) {
  struct Case {
    const char* text;
    std::optional<std::string> token;  // nothing: the text is refused
  };
  // A single trailing newline is optional, and a space must be followed by a token: "activate"
  // alone reads as an empty token, while "activate " with a newline is refused.
  const Case cases[] = {
      {"activate\n", ""},
      {"activate", ""},
      {"activate gnome-shell-1234-host-vorlena-1_TIME98765\n", "gnome-shell-1234-host-vorlena-1_TIME98765"},
      {"activate  token\n", std::nullopt},
      {"activate token with spaces\n", std::nullopt},
      {"activate tok\x01n\n", std::nullopt},
      {"activate tok\xc3\xa9n\n", std::nullopt},
      {"activatex\n", std::nullopt},
      {"quit\n", std::nullopt},
      {"", std::nullopt},
      {"activate \n", std::nullopt},
      {"activate\n\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_activation_request(c.text);
    ASSERT_EQ(parsed.has_value(), c.token.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->token, *c.token) << c.text;
    }
  }
  EXPECT_FALSE(parse_activation_request("activate " + std::string(257, 'a'))) << "a token longer than 256";
  EXPECT_TRUE(parse_activation_request("activate " + std::string(256, 'a')));
  EXPECT_FALSE(parse_activation_request(std::string(513, 'a')));
}

TEST(ActivationRequest, WritesOnlyTokensTheOtherSideAccepts) {
  // An unusable token is dropped and the request still goes out as a bare "activate", which the
  // reader takes as an empty token.
  for (const std::string& token : {std::string(), std::string("x y"), std::string(257, 'a'), std::string("caf\xc3\xa9")}) {
    EXPECT_EQ(format_activation_request({token}), "activate\n") << token;
  }
  const std::string token = "_TIME12345";
  EXPECT_EQ(parse_activation_request(format_activation_request({token}))->token, token);
}

}  // namespace
}  // namespace vorlena::app
