/*
 * Turns each value sent on a channel into a script that the web view evaluates. A small value is
 * written into the script itself, while a larger one is parked in the shared queue under an id,
 * and the script makes the page call back for it. That call reaches the command group here, which
 * takes the body out of the queue and replies with it, and the page's script then runs the
 * callback. Large values thus arrive a round trip later than small ones, and the index sent with
 * command values shows their order.
 */
#include "bridge/channels.h"

#include "bridge/callback_script.h"
#include "bridge/transport/wire_format.h"

namespace vorlena::bridge {

std::uint32_t ChannelDataQueue::push(ChannelValue value) {
  std::lock_guard lock(mutex_);
  // After 2^32 bodies the counter wraps; an id still waiting for its fetch is
  // skipped rather than overwritten.
  for (;;) {
    const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
    // try_emplace leaves `value` unmoved when the id is taken, so the next turn of the loop can
    // still store it.
    if (bodies_.try_emplace(id, std::move(value)).second) return id;
  }
}

std::optional<ChannelValue> ChannelDataQueue::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto found = bodies_.find(id);
  if (found == bodies_.end()) return std::nullopt;
  ChannelValue value = std::move(found->second);
  bodies_.erase(found);
  return value;
}

std::size_t ChannelDataQueue::size() const {
  std::lock_guard lock(mutex_);
  return bodies_.size();
}

namespace {

std::string array_buffer_expression(const engine::Bytes& bytes) {
  return "new Uint8Array(" + byte_array_json(bytes) + ").buffer";
}

std::string wrap_for(ChannelKind kind, std::string_view expression, std::uint32_t index) {
  if (kind == ChannelKind::Reply) return std::string(expression);
  return "{message: " + std::string(expression) + ", index: " + std::to_string(index) + "}";
}

std::string fetch_script(ChannelKind kind, std::uint32_t callback, std::uint32_t index, std::uint32_t data_id) {
  std::string script = "window.__DESK_INTERNALS__.invoke('";
  script += kChannelFetchCommand;
  script += "', null, { headers: { '";
  script += kChannelIdHeader;
  script += "': '";
  script += std::to_string(data_id);
  script += "' } }).then(function (response) { ";
  // "response" is the parameter of the script's own function, so the fetched body takes the place
  // a direct value would have.
  script += run_callback_script(callback, wrap_for(kind, "response", index));
  script += "; }).catch(function (error) { console.error(error); })";
  return script;
}

}  // namespace

std::string channel_send_script(ChannelKind kind, std::uint32_t callback, std::uint32_t index, ChannelValue value,
                                ChannelDataQueue& queue) {
  // The two limits differ at the edge: 1023 bytes go directly and 1024 are queued, while JSON text
  // of 8191 still goes directly and 8192 is queued.
  if (const auto* bytes = std::get_if<ReplyBytes>(&value); bytes && bytes->bytes.size() < kDirectBytesLimit) {
    return run_callback_script(callback, wrap_for(kind, array_buffer_expression(bytes->bytes), index));
  }
  if (const auto* json = std::get_if<ReplyJson>(&value); json && json->text.size() <= kDirectJsonLimit) {
    return run_callback_script(callback, wrap_for(kind, json->text, index));
  }
  const std::uint32_t data_id = queue.push(std::move(value));
  return fetch_script(kind, callback, index, data_id);
}

std::string channel_end_script(std::uint32_t callback, std::uint32_t index) {
  return run_callback_script(callback, "{end: true, index: " + std::to_string(index) + "}");
}

Channel::Channel(ChannelKind kind, std::uint32_t callback, std::weak_ptr<engine::WebViewHandle> webview,
                 std::shared_ptr<ChannelDataQueue> queue)
    : kind_(kind), callback_(callback), webview_(std::move(webview)), queue_(std::move(queue)) {}

Channel::~Channel() {
  if (kind_ != ChannelKind::Command) return;
  if (auto webview = webview_.lock()) {
    // The end message takes an index like any value: after three sends numbered 0, 1 and 2 it
    // carries 3.
    webview->evaluate_script(channel_end_script(callback_, next_index_.fetch_add(1, std::memory_order_relaxed)));
  }
}

void Channel::send(ChannelValue value) {
  auto webview = webview_.lock();
  if (!webview) return;
  // Taken only once the web view is locked, so a dropped value uses up no index. Concurrent
  // senders may evaluate their scripts in another order than their indexes.
  const std::uint32_t index = next_index_.fetch_add(1, std::memory_order_relaxed);
  webview->evaluate_script(channel_send_script(kind_, callback_, index, std::move(value), *queue_));
}

Result<std::uint32_t> parse_channel_id(std::string_view value) {
  if (value.starts_with(kChannelPrefix)) {
    if (auto id = parse_u32_decimal(value.substr(kChannelPrefix.size()))) return *id;
  }
  return Error{"invalid channel value `" + std::string(value) + "`, expected a string in the `" +
               std::string(kChannelPrefix) + "ID` format"};
}

InvocationReply fetch_channel_data(ChannelDataQueue& queue, const engine::HeaderMap& headers) {
  const auto header = headers.find(kChannelIdHeader);
  // An absent header and one that is not a valid number both end in the same error reply.
  const auto id = header ? parse_u32_decimal(*header) : std::nullopt;
  if (!id) return error_reply("missing channel id header");
  auto value = queue.take(*id);
  // Taking removes the body, so a second fetch of the same id ends here.
  if (!value) return error_reply("data not found");
  return std::visit([](auto&& body) -> InvocationReply { return std::move(body); }, std::move(*value));
}

bool ChannelCommandGroup::handle(CommandCall& call) {
  // Returns without responding, which leaves the reply to the caller.
  if (call.command != "fetch") return false;
  call.respond(fetch_channel_data(*queue_, call.request.headers));
  return true;
}

}  // namespace vorlena::bridge
