#include "bridge/transport/message_transport.h"

#include <limits>

#include "bridge/callback_script.h"
#include "bridge/transport/wire_format.h"

namespace vorlena::bridge {

namespace {

using nlohmann::json;

Error missing_field(std::string_view name) { return Error{"missing field `" + std::string(name) + "`"}; }

Error invalid_type(std::string_view name, std::string_view expected) {
  return Error{"invalid type for field `" + std::string(name) + "`: expected " + std::string(expected)};
}

Result<const json*> required_field(const json& message, std::string_view name) {
  auto it = message.find(name);
  if (it == message.end()) return missing_field(name);
  return &*it;
}

Result<std::string> string_field(const json& message, std::string_view name) {
  auto field = required_field(message, name);
  if (!field) return field.error();
  if (!(*field)->is_string()) return invalid_type(name, "a string");
  return (*field)->get<std::string>();
}

Result<std::uint32_t> callback_field(const json& message, std::string_view name) {
  auto field = required_field(message, name);
  if (!field) return field.error();
  const json& value = **field;
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return invalid_type(name, "an unsigned 32-bit integer");
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// options: { headers: { name: string }, customProtocolIpcBlocked: boolean },
// every member optional.
Result<void> read_options(const json& message, PostedInvocation& call) {
  auto it = message.find("options");
  if (it == message.end() || it->is_null()) return {};
  if (!it->is_object()) return invalid_type("options", "an object");
  if (auto headers = it->find("headers"); headers != it->end() && !headers->is_null()) {
    if (!headers->is_object()) return invalid_type("options.headers", "an object of strings");
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return invalid_type("options.headers", "an object of strings");
      call.request.headers.append(name, value.get<std::string>());
    }
  }
  if (auto blocked = it->find("customProtocolIpcBlocked"); blocked != it->end() && !blocked->is_null()) {
    if (!blocked->is_boolean()) return invalid_type("options.customProtocolIpcBlocked", "a boolean");
    call.custom_protocol_ipc_blocked = blocked->get<bool>();
  }
  return {};
}

}  // namespace

Result<PostedInvocation> parse_posted_message(std::string_view text, std::string_view document_url,
                                              AddressCache* documents) {
  json message;
  try {
    message = json::parse(text);
  } catch (const json::exception& e) {
    return Error{e.what()};
  }
  if (!message.is_object()) return Error{"invalid type: expected an invocation message object"};

  PostedInvocation call;
  auto command = string_field(message, "cmd");
  if (!command) return command.error();
  call.request.command = std::move(*command);

  auto callback = callback_field(message, "callback");
  if (!callback) return callback.error();
  call.request.callback = *callback;

  auto error = callback_field(message, "error");
  if (!error) return error.error();
  call.request.error = *error;

  auto payload = message.find("payload");
  if (payload == message.end()) return missing_field("payload");
  call.request.body = std::move(*payload);

  if (auto options = read_options(message, call); !options) return options.error();

  auto key = string_field(message, "__DESK_INVOKE_KEY__");
  if (!key) return key.error();
  call.request.key = std::move(*key);

  auto page_url = documents ? documents->parse(document_url) : web::Url::parse(document_url);
  if (!page_url) return Error{"the posting document's URL " + json_quote(document_url) + " is not a valid URL"};
  call.request.page_url = std::move(*page_url);
  return call;
}

std::string console_error_script(std::string_view text) { return "console.error(" + json_quote(text) + ")"; }

ReplyChannelUse reply_channel_use(const PostedInvocation& call) {
  if (call.custom_protocol_ipc_blocked || call.request.command == kChannelFetchCommand)
    return ReplyChannelUse::NotAllowed;
  return ReplyChannelUse::Allowed;
}

std::string message_reply_script(InvocationReply reply, std::uint32_t callback, std::uint32_t error,
                                 ReplyChannelUse channel_use, ChannelDataQueue& queue) {
  const bool channel = channel_use == ReplyChannelUse::Allowed;
  if (auto* failure = std::get_if<ReplyError>(&reply)) {
    auto text = to_json_text(failure->value);
    if (!text) return callback_script(error, json_quote(text.error().message));
    return callback_script(error, *text);
  }
  if (auto* bytes = std::get_if<ReplyBytes>(&reply)) {
    if (channel) return channel_send_script(ChannelKind::Reply, callback, 0, std::move(*bytes), queue);
    return callback_script(callback, byte_array_json(bytes->bytes));
  }
  auto& json_reply = std::get<ReplyJson>(reply);
  const bool container = !json_reply.text.empty() && (json_reply.text.front() == '{' || json_reply.text.front() == '[');
  if (channel && container) return channel_send_script(ChannelKind::Reply, callback, 0, std::move(json_reply), queue);
  return callback_script(callback, json_reply.text);
}

MessageTransport::MessageTransport(std::string key, InvocationDispatch dispatch,
                                   std::shared_ptr<ChannelDataQueue> queue, LogSink log)
    : key_(std::move(key)), dispatch_(std::move(dispatch)), queue_(std::move(queue)), log_(std::move(log)) {}

void MessageTransport::handle(std::string_view text, std::string_view document_url,
                              const std::shared_ptr<engine::WebViewHandle>& webview) {
  if (!webview) return;
  auto parsed = parse_posted_message(text, document_url, &documents_);
  if (!parsed) {
    webview->evaluate_script(console_error_script(parsed.error().message));
    return;
  }
  if (check_invocation_key(key_, parsed->request.key, log_) == KeyVerdict::Drop) return;

  const auto channel_use = reply_channel_use(*parsed);
  // The reply belongs to the document that posted the call: a page that was
  // reloaded or left meanwhile gets nothing, and no body is queued for it.
  Responder respond = [weak = std::weak_ptr<engine::WebViewHandle>(webview), document = webview->document(),
                       queue = queue_, callback = parsed->request.callback, error = parsed->request.error,
                       channel_use](InvocationReply reply) {
    auto target = weak.lock();
    if (!target || target->document() != document) return;
    target->evaluate_script_in(document, message_reply_script(std::move(reply), callback, error, channel_use, *queue));
  };
  dispatch_(webview, std::move(parsed->request), std::move(respond));
}

}  // namespace vorlena::bridge
