// JSON payloads through argument decoding: any payload object, any argument
// name, any requested type either decodes or fails with the text pages see
// ("invalid args `KEY` for command `COMMAND`: ..."); nothing throws.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_args.h"

namespace {

using namespace vorlena;
using namespace vorlena::bridge;
using namespace vorlena::engine;

void check(bool condition) {
  if (!condition) std::abort();
}

template <class T>
void decode(const InvocationBody& body, std::string_view key) {
  auto value = decode_arg<T>(body, "fuzz", key);
  if (!value) check(value.error().message.starts_with("invalid args `"));
  auto optional = decode_optional_arg<T>(body, "fuzz", key);
  check(optional.ok() ==
        (value.ok() || (std::holds_alternative<nlohmann::json>(body) && std::get<nlohmann::json>(body).is_object() &&
                        (!std::get<nlohmann::json>(body).contains(key) ||
                         std::get<nlohmann::json>(body)[std::string(key)].is_null()))));
}

}  // namespace

// The first byte chooses what is asked of the payload: which argument type
// (byte % 11) and whether the payload arrives as JSON or as raw bytes
// (byte & 0x80). One type per input lets the coverage feedback tell the
// decoders apart, and keeps each execution short.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The argument name comes first, up to a newline; the payload follows.
  std::string_view key = "value";
  std::string_view text = input;
  if (const auto cut = input.find('\n'); cut != std::string_view::npos && cut < 64) {
    key = input.substr(0, cut);
    text = input.substr(cut + 1);
  }
  InvocationBody body = Bytes(text.begin(), text.end());
  if (!(selector & 0x80)) {
    auto payload = nlohmann::json::parse(text, nullptr, false);
    if (payload.is_discarded()) payload = nlohmann::json::object({{std::string(key), std::string(text)}});
    body = std::move(payload);
  }

  switch (selector % 11) {
    case 0: decode<std::string>(body, key); break;
    case 1: decode<std::int32_t>(body, key); break;
    case 2: decode<std::uint32_t>(body, key); break;
    case 3: decode<std::uint64_t>(body, key); break;
    case 4: decode<double>(body, key); break;
    case 5: decode<bool>(body, key); break;
    case 6: decode<std::vector<std::string>>(body, key); break;
    case 7: decode<std::vector<std::uint8_t>>(body, key); break;
    case 8: decode<std::map<std::string, std::int64_t>>(body, key); break;
    case 9: decode<nlohmann::json>(body, key); break;
    default: {
      auto queue = std::make_shared<ChannelDataQueue>();
      auto channel = decode_channel_arg(body, "fuzz", key, std::weak_ptr<WebViewHandle>(), queue);
      if (!channel) check(!channel.error().message.empty());
    }
  }
  return 0;
}
