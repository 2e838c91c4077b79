// Feeds the ipc scheme's request parser arbitrary requests: a method, a URL,
// the headers it reads (present or not, any bytes) and a body. Beyond the
// sanitizers it checks that every answer carries the access-control headers,
// that the command key is valid UTF-8, and that a parsed call can be replied to.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "bridge/transport/ipc_scheme.h"
#include "base/utf8.h"

using namespace vorlena;
using namespace vorlena::bridge;
using namespace vorlena::engine;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool has_cors(const SchemeResponse& response) {
  return response.headers.find("Access-Control-Allow-Origin") == "*" &&
         response.headers.find("Access-Control-Expose-Headers") == "Desk-Response";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  static const char* const kMethods[] = {"POST", "POST", "POST", "OPTIONS", "GET", "post"};
  static const char* const kHeaders[] = {"Content-Type", "Desk-Invoke-Key", "Origin", "Desk-Callback", "Desk-Error"};

  SchemeRequest request;
  request.method = kMethods[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kMethods) - 1)];
  request.url = "ipc://localhost/" + input.ConsumeRandomLengthString(256);
  for (const char* name : kHeaders) {
    if (input.ConsumeBool()) request.headers.append(name, input.ConsumeRandomLengthString(128));
  }
  const auto presence = input.ConsumeBool() ? WebviewPresence::Alive : WebviewPresence::Gone;
  const std::string body = input.ConsumeRemainingBytesAsString();
  request.body.assign(body.begin(), body.end());

  auto outcome = parse_ipc_request(std::move(request), presence);
  if (auto* response = std::get_if<SchemeResponse>(&outcome)) {
    require(has_cors(*response));
    return 0;
  }
  auto& call = std::get<IpcCall>(outcome).request;
  require(base::is_valid_utf8(call.command));
  require(has_cors(ipc_reply_response(error_reply("Command " + call.command + " not allowed by ACL"))));
  if (auto* json = std::get_if<nlohmann::json>(&call.body)) {
    require(has_cors(ipc_reply_response(ReplyError{*json})));
  }
  return 0;
}
