// Feeds the message transport's parser arbitrary posted texts and document
// URLs. Beyond the sanitizers it checks that a failure becomes one
// console.error line, that each kind of reply to a parsed call can be
// written as a script, and that a text read member by member (the bridge's
// own form) gives what the full JSON parser gives (a space after the opening
// brace sends the same text to the full parser), and that a text the plain
// JSON reader takes is valid JSON of the same value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "bridge/transport/message_transport.h"
#include "bridge/transport/wire_format.h"

using namespace vorlena;
using namespace vorlena::bridge;
using namespace vorlena::engine;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string document_url =
      input.ConsumeBool() ? std::string("https://app.vorlena.com/login") : input.ConsumeRandomLengthString(64);
  const std::string text = input.ConsumeRemainingBytesAsString();

  if (const auto plain = read_plain_json(text)) {
    const auto full = nlohmann::json::parse(text, nullptr, false);
    require(!full.is_discarded() && *plain == full && plain->dump() == full.dump());
  }

  auto parsed = parse_posted_message(text, document_url);
  if (!text.empty() && text.front() == '{') {
    auto full = parse_posted_message("{ " + text.substr(1), document_url);
    require(parsed.ok() == full.ok());
    if (parsed) {
      const auto& a = parsed->request;
      const auto& b = full->request;
      require(a.command == b.command && a.callback == b.callback && a.error == b.error && parsed->key() == full->key() &&
              a.headers == b.headers && a.body == b.body &&
              parsed->custom_protocol_ipc_blocked == full->custom_protocol_ipc_blocked);
    }
  }
  if (!parsed) {
    const std::string script = console_error_script(parsed.error().message);
    require(script.find('\n') == std::string::npos && script.find('\r') == std::string::npos);
    return 0;
  }
  ChannelDataQueue queue;
  const auto use = reply_channel_use(*parsed);
  const auto& call = parsed->request;
  if (const auto* payload = std::get_if<nlohmann::json>(&call.body)) {
    (void)message_reply_script(ReplyError{*payload}, call.callback, call.error, use, queue);
    (void)message_reply_script(ReplyJson{payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
                               call.callback, call.error, use, queue);
  }
  (void)message_reply_script(ReplyBytes{Bytes(call.command.begin(), call.command.end())}, call.callback, call.error,
                             use, queue);
  return 0;
}
