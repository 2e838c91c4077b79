#include "shell/command_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording_webview.h"

namespace vorlena::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;

TEST(CommandArgs, ReadsAnArgumentByKeyOrFailsWithTheOuterAndInnerText) {
  const InvocationBody object = json{{"title", "Hello"}, {"count", 3}};
  EXPECT_EQ(*decode_arg<std::string>(object, "set_title", "title"), "Hello");
  EXPECT_EQ(*decode_arg<int>(object, "set_title", "count"), 3);

  struct Case {
    std::string name;
    InvocationBody body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"key absent", object,
       "invalid args `label` for command `set_title`: command set_title missing required key label"},
      {"payload not an object", json::array({"label"}),
       "invalid args `label` for command `set_title`: command set_title missing required key label"},
      {"bytes payload", Bytes{1, 2},
       "invalid args `label` for command `set_title`: command set_title expected a value for key label but the IPC "
       "call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto value = decode_arg<std::string>(c.body, "set_title", "label");
    ASSERT_FALSE(value) << c.name;
    EXPECT_EQ(value.error().message, c.expected) << c.name;
  }
}

TEST(CommandArgs, WrongTypeCarriesTheDecoderTextInsideTheOuterText) {
  auto value = decode_arg<std::string>(InvocationBody(json{{"title", 5}}), "set_title", "title");
  ASSERT_FALSE(value);
  EXPECT_THAT(value.error().message, StartsWith("invalid args `title` for command `set_title`: "));
  EXPECT_THAT(value.error().message, HasSubstr("must be string"));
}

TEST(CommandArgs, OptionalArgumentIsNothingWhenAbsentOrNullButStillTypeChecked) {
  const InvocationBody body = json{{"a", nullptr}, {"b", "x"}};
  EXPECT_EQ(*decode_optional_arg<std::string>(body, "c", "a"), std::nullopt);
  EXPECT_EQ(*decode_optional_arg<std::string>(body, "c", "missing"), std::nullopt);
  EXPECT_EQ(*decode_optional_arg<std::string>(body, "c", "b"), "x");
  EXPECT_FALSE(decode_optional_arg<int>(body, "c", "b"));
  EXPECT_FALSE(decode_optional_arg<int>(InvocationBody(Bytes{}), "c", "b"));
}

TEST(CommandArgs, ChannelArgumentBecomesACommandChannelToThatCallback) {
  auto webview = std::make_shared<testing::RecordingWebview>();
  auto queue = std::make_shared<ChannelDataQueue>();
  {
    auto channel = decode_channel_arg(json{{"onEvent", "__CHANNEL__:77"}}, "listen", "onEvent", webview, queue);
    ASSERT_TRUE(channel);
    EXPECT_EQ((*channel)->callback(), 77u);
  }
  EXPECT_EQ(webview->scripts(),
            std::vector<std::string>{"window.__DESK_INTERNALS__.runCallback(77, {end: true, index: 0})"});

  auto bad = decode_channel_arg(json{{"onEvent", "77"}}, "listen", "onEvent", webview, queue);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "invalid args `onEvent` for command `listen`: invalid channel value `77`, expected a string in the "
            "`__CHANNEL__:ID` format");
  auto not_string = decode_channel_arg(json{{"onEvent", 77}}, "listen", "onEvent", webview, queue);
  ASSERT_FALSE(not_string);
  EXPECT_THAT(not_string.error().message, HasSubstr("must be string"));
}

}  // namespace
}  // namespace vorlena::shell
