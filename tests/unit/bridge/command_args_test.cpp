/*
 * Checks how commands obtain typed arguments from an invocation body, which is either a JSON value
 * or raw bytes. A lookup by key comes first, then a decoder or a reader converts the value it
 * found. A failure in either step comes back as an error value whose message starts with the same
 * outer text naming argument and command. Many texts are compared in full, so rewording a message
 * in the decoding code breaks these tests. Channel arguments take the same route but yield a live
 * object whose end runs a script in the web view.
 */
#include <cstdint>
#include <map>
#include "bridge/command_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_web_view_handle.h"

namespace vorlena::bridge {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(CommandArgs, ReadsAnArgumentByKeyOrFailsWithTheOuterAndInnerText) {
  const InvocationBody object = json{{"title", "Hello"}, {"count", 3}};
  EXPECT_EQ(*decode_arg<std::string>(object, "set_title", "title"), "Hello");
  EXPECT_EQ(*decode_arg<int>(object, "set_title", "count"), 3);

  struct Case {
    std::string name;
    InvocationBody body;
    std::string expected;
  };
  // Each case asks for `label`, which `object` lacks. An array is reported exactly like an object
  // without the key, even though its one element equals the key, while a bytes payload gets an
  // inner text of its own.
  const std::vector<Case> cases = {
      {"key absent", object,
       "invalid args `label` for command `set_title`: command set_title missing required key label"},
      {"payload not an object", json::array({"label"}),
       "invalid args `label` for command `set_title`: command set_title missing required key label"},
      {"bytes payload", engine::Bytes{1, 2},
       "invalid args `label` for command `set_title`: command set_title expected a value for key label but the IPC "
       "call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto value = decode_arg<std::string>(c.body, "set_title", "label");
    // ASSERT stops the test on an unexpected success, because error() is read on the next line.
    ASSERT_FALSE(value) << c.name;
    EXPECT_EQ(value.error().message, c.expected) << c.name;
  }
}

TEST(CommandArgs, WrongTypeCarriesTheDecoderTextInsideTheOuterText) {
  auto value = decode_arg<std::string>(InvocationBody(json{{"title", 5}}), "set_title", "title");
  ASSERT_FALSE(value);
  EXPECT_THAT(value.error().message, StartsWith("invalid args `title` for command `set_title`: "));
  // The inner text is the JSON library's own wording, so just a fragment of it is matched.
  EXPECT_THAT(value.error().message, HasSubstr("must be string"));
}

TEST(CommandArgs, OptionalArgumentIsNothingWhenAbsentOrNullButStillTypeChecked) {
  const InvocationBody body = json{{"a", nullptr}, {"b", "x"}};
  // The outer result tells success and the inner optional tells presence, so one dereference
  // leaves an optional to compare with nullopt.
  EXPECT_EQ(*decode_optional_arg<std::string>(body, "c", "a"), std::nullopt);
  EXPECT_EQ(*decode_optional_arg<std::string>(body, "c", "missing"), std::nullopt);
  EXPECT_EQ(*decode_optional_arg<std::string>(body, "c", "b"), "x");
  EXPECT_FALSE(decode_optional_arg<int>(body, "c", "b"));
  // A bytes payload has no keys that could be absent, so even an empty one is an error here and
  // not nullopt.
  EXPECT_FALSE(decode_optional_arg<int>(InvocationBody(engine::Bytes{}), "c", "b"));
}

// The decoder would cast these without a look at the range (and a float past
// it is undefined behaviour); found by the argument-decoding fuzz target.
TEST(CommandArgs, IntegersOutsideTheTypeOrWithAFractionAreRefusedAtAnyDepth) {
  const json too_big = json::parse("18446744073709551616");  // 2^64, held as a float
  struct Case {
    const char* what;
    json payload;
    // A plain function pointer lets one table hold decoders for different target types; the
    // lambdas below convert to it because they capture nothing.
    bool (*decodes)(const InvocationBody&);
  };
  // 2147483648 is one above the largest i32, 256 one above the largest byte and 2^64 one above the
  // largest u64. The map and the array hold a valid element before the bad one, so checking just
  // the first element would not be enough.
  const std::vector<Case> refused = {
      {"2^64 as i64 map value", json{{"v", {{"a", 1}, {"b", too_big}}}},
       [](const InvocationBody& b) { return decode_arg<std::map<std::string, std::int64_t>>(b, "c", "v").ok(); }},
      {"-1 as u32", json{{"v", -1}},
       [](const InvocationBody& b) { return decode_arg<std::uint32_t>(b, "c", "v").ok(); }},
      {"2^31 as i32", json{{"v", 2147483648u}},
       [](const InvocationBody& b) { return decode_arg<std::int32_t>(b, "c", "v").ok(); }},
      {"1.5 as i32", json{{"v", 1.5}},
       [](const InvocationBody& b) { return decode_arg<std::int32_t>(b, "c", "v").ok(); }},
      {"256 in a byte array", json{{"v", {1, 256}}},
       [](const InvocationBody& b) { return decode_arg<std::vector<std::uint8_t>>(b, "c", "v").ok(); }},
      {"2^64 as optional u64", json{{"v", too_big}},
       [](const InvocationBody& b) { return decode_optional_arg<std::uint64_t>(b, "c", "v").ok(); }},
  };
  for (const auto& c : refused) EXPECT_FALSE(c.decodes(InvocationBody(c.payload))) << c.what;

  auto text = decode_arg<std::uint32_t>(InvocationBody(json{{"v", -1}}), "c", "v");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message,
            "invalid args `v` for command `c`: invalid value: number -1 is out of range for this argument");

  // The edges themselves and integral floats still decode.
  EXPECT_EQ(*decode_arg<std::uint32_t>(InvocationBody(json{{"v", 4294967295u}}), "c", "v"), 4294967295u);
  EXPECT_EQ(*decode_arg<std::int32_t>(InvocationBody(json{{"v", -2147483648LL}}), "c", "v"), INT32_MIN);
  // 3.0 is stored as a float, yet it has no fraction and fits, so it decodes as 3 where 1.5 is
  // refused above.
  EXPECT_EQ(*decode_arg<std::int64_t>(InvocationBody(json{{"v", 3.0}}), "c", "v"), 3);
  EXPECT_EQ(*decode_arg<std::uint64_t>(InvocationBody(json{{"v", 18446744073709551615u}}), "c", "v"),
            18446744073709551615u);
  // The range rule depends on the target: 2^64 is exactly representable as a double, so the value
  // refused for integers is accepted here.
  EXPECT_EQ(*decode_arg<double>(InvocationBody(json{{"v", too_big}}), "c", "v"), 18446744073709551616.0);
}

TEST(CommandArgs, ChannelArgumentBecomesACommandChannelToThatCallback) {
  auto webview = std::make_shared<testing::RecordingWebViewHandle>();
  auto queue = std::make_shared<ChannelDataQueue>();
  {
    // Leaving this block destroys the channel, and that is what sends the end script checked
    // below. No message was sent before it, so the end carries index 0.
    auto channel = decode_channel_arg(json{{"onEvent", "__CHANNEL__:77"}}, "listen", "onEvent", webview, queue);
    ASSERT_TRUE(channel);
    EXPECT_EQ((*channel)->callback(), 77u);
  }
  EXPECT_EQ(webview->scripts(),
            std::vector<std::string>{"window.__DESK_INTERNALS__.runCallback(77, {end: true, index: 0})"});

  // A string without the `__CHANNEL__:` prefix is refused by the channel format check, while the
  // JSON number further down already fails as a string, so the two inner texts differ.
  auto bad = decode_channel_arg(json{{"onEvent", "77"}}, "listen", "onEvent", webview, queue);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "invalid args `onEvent` for command `listen`: invalid channel value `77`, expected a string in the "
            "`__CHANNEL__:ID` format");
  auto not_string = decode_channel_arg(json{{"onEvent", 77}}, "listen", "onEvent", webview, queue);
  ASSERT_FALSE(not_string);
  EXPECT_THAT(not_string.error().message, HasSubstr("must be string"));
}

// Readers that name what was given and what was wanted, wrapped in the outer
// text; a u32 is an unsigned integer that fits, nothing else.
TEST(CommandArgs, ReadersGiveTheWrongTypeTextOfEachKindOfValue) {
  // These readers are stricter than decode_arg: 1.0 is refused as a floating point value, although
  // decode_arg takes 3.0 as an integer. The kind of the value picks the text; -1 and 4294967296
  // are still called integers, just not a u32.
  struct Case {
    json value;
    std::string u32_text;  // empty: reads as a u32
  } cases[] = {
      {4294967295u, ""},
      {0u, ""},
      {-1, "invalid type: integer `-1`, expected u32"},
      {4294967296u, "invalid type: integer `4294967296`, expected u32"},
      {1.0, "invalid type: floating point `1.0`, expected u32"},
      {nullptr, "invalid type: null, expected u32"},
      {true, "invalid type: boolean `true`, expected u32"},
      {"7", "invalid type: string \"7\", expected u32"},
      {json::array({1}), "invalid type: sequence, expected u32"},
      {json::object(), "invalid type: map, expected u32"},
  };
  for (const auto& c : cases) {
    // decode_arg_with finds the value and adds the outer text; the reader passed to it judges the
    // value alone.
    auto read = decode_arg_with(InvocationBody(json{{"v", c.value}}), "c", "v", read_u32);
    if (c.u32_text.empty()) {
      EXPECT_EQ(*read, c.value.get<std::uint32_t>());
    } else {
      ASSERT_FALSE(read) << c.value;
      EXPECT_EQ(read.error().message, "invalid args `v` for command `c`: " + c.u32_text);
    }
  }
  EXPECT_EQ(*decode_arg_with(InvocationBody(json{{"v", "x"}}), "c", "v", read_string), "x");
  // Called directly, a reader returns the inner text without the `invalid args` part.
  EXPECT_EQ(read_string(json(5)).error().message, "invalid type: integer `5`, expected a string");
  // Text that is not UTF-8 is shown repaired, never thrown on.
  EXPECT_EQ(read_u32(json("caf\xE9")).error().message, "invalid type: string \"caf\xEF\xBF\xBD\", expected u32");
  // A missing argument fails as every argument does, before the reader runs.
  EXPECT_EQ(decode_arg_with(InvocationBody(json::object()), "c", "v", read_u32).error().message,
            "invalid args `v` for command `c`: command c missing required key v");
}

}  // namespace
}  // namespace vorlena::bridge
