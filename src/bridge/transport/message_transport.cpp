#include "bridge/transport/message_transport.h"

#include <limits>
#include <optional>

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
Result<void> read_options(const json* it, PostedInvocation& call) {
  if (!it || it->is_null()) return {};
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

// The posting document's URL, through `documents` when given.
Result<void> read_page_url(std::string_view document_url, AddressCache* documents, PostedInvocation& call) {
  auto page_url = documents ? documents->parse(document_url) : shared_url(document_url);
  if (!page_url) return Error{"the posting document's URL " + json_quote(document_url) + " is not a valid URL"};
  call.request.page_url = std::move(page_url);
  return {};
}

// The page bridge posts one flat object of six members, written by
// JSON.stringify: no space, the command and the key plain ASCII, the callback
// ids plain digits. Such a message is read member by member, and only the
// payload and the options are parsed as JSON values; anything else (spaces,
// escapes, other or repeated members, numbers of another form, a value that
// does not parse) goes to the full parser, which also writes every error.
struct FlatMessage {
  std::string_view cmd, callback, error, options, payload, key;
};

constexpr std::string_view kKeyMember = "__DESK_INVOKE_KEY__";

// The end of the plain string at `at` (one past its closing quote), or npos.
std::size_t plain_string_end(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '"') return std::string_view::npos;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') return i + 1;
    if (c < 0x20 || c > 0x7E || c == '\\') return std::string_view::npos;
  }
  return std::string_view::npos;
}

// The end of the JSON value that starts at `at`, found by its brackets and
// strings alone (the value is parsed afterwards), or npos.
std::size_t value_end(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (i >= text.size()) return std::string_view::npos;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i == at ? std::string_view::npos : i;
      --depth;
    } else if (c == ',' && depth == 0) {
      return i == at ? std::string_view::npos : i;
    }
    if (depth == 0 && (c == '"' || c == '}' || c == ']')) return i + 1;
  }
  return std::string_view::npos;
}

std::optional<FlatMessage> read_flat_message(std::string_view text) {
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  FlatMessage message;
  std::string_view* members[] = {&message.cmd,     &message.callback, &message.error,
                                 &message.options, &message.payload,  &message.key};
  constexpr std::string_view names[] = {"cmd", "callback", "error", "options", "payload", kKeyMember};
  std::size_t at = 1;
  for (std::size_t count = 0; count < 6; ++count) {
    // The bridge writes the members in this order: the name in its place is
    // tried first, as it is written.
    std::size_t slot = count;
    const std::string_view expected = names[slot];
    std::size_t start = at + expected.size() + 3;  // the name, its quotes and the colon
    const bool as_written = text.size() > at + expected.size() + 2 && text[at] == '"' &&
                            text.compare(at + 1, expected.size(), expected) == 0 &&
                            text[at + expected.size() + 1] == '"' && text[at + expected.size() + 2] == ':';
    if (!as_written) {
      const std::size_t name_end = plain_string_end(text, at);
      if (name_end == std::string_view::npos || name_end >= text.size() || text[name_end] != ':') return std::nullopt;
      const std::string_view name = text.substr(at + 1, name_end - at - 2);
      slot = 0;
      while (slot < 6 && names[slot] != name) ++slot;
      start = name_end + 1;
    }
    if (slot == 6 || !members[slot]->empty()) return std::nullopt;
    const std::size_t end = (slot == 0 || slot == 5) ? plain_string_end(text, start) : value_end(text, start);
    if (end == std::string_view::npos || end >= text.size()) return std::nullopt;
    *members[slot] = text.substr(start, end - start);
    if (text[end] != (count == 5 ? '}' : ',')) return std::nullopt;
    at = end + 1;
  }
  if (at != text.size()) return std::nullopt;
  return message;
}

// A callback id written as plain digits (no sign, no leading zero).
std::optional<std::uint32_t> plain_id(std::string_view digits) {
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  return parse_u32_decimal(digits.starts_with('+') ? std::string_view() : digits);
}

std::optional<json> parse_value(std::string_view text) {
  if (auto plain = read_plain_json(text)) return plain;
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The options the page bridge sends with every call over this transport,
// read without a parse: the value of customProtocolIpcBlocked, or nothing
// for any other options.
std::optional<bool> usual_options(std::string_view text) {
  if (text == R"({"customProtocolIpcBlocked":true})") return true;
  if (text == R"({"customProtocolIpcBlocked":false})") return false;
  return std::nullopt;
}

// The call of a flat message, or nothing when it needs the full parser.
std::optional<Result<PostedInvocation>> parse_flat_message(std::string_view text, std::string_view document_url,
                                                           AddressCache* documents) {
  const auto flat = read_flat_message(text);
  if (!flat) return std::nullopt;
  const auto callback = plain_id(flat->callback);
  const auto error = plain_id(flat->error);
  if (!callback || !error) return std::nullopt;
  auto payload = parse_value(flat->payload);
  if (!payload) return std::nullopt;
  const auto usual = usual_options(flat->options);
  std::optional<json> options;
  if (!usual) {
    options = parse_value(flat->options);
    if (!options) return std::nullopt;
  }

  PostedInvocation call;
  call.request.command = std::string(flat->cmd.substr(1, flat->cmd.size() - 2));
  call.request.callback = *callback;
  call.request.error = *error;
  call.request.body = std::move(*payload);
  if (usual) {
    call.custom_protocol_ipc_blocked = *usual;
  } else if (auto read = read_options(&*options, call); !read) {
    return Result<PostedInvocation>(read.error());
  }
  call.key_in_text = flat->key.substr(1, flat->key.size() - 2);
  if (auto read = read_page_url(document_url, documents, call); !read) return Result<PostedInvocation>(read.error());
  return Result<PostedInvocation>(std::move(call));
}

}  // namespace

Result<PostedInvocation> parse_posted_message(std::string_view text, std::string_view document_url,
                                              AddressCache* documents) {
  if (auto flat = parse_flat_message(text, document_url, documents)) return std::move(*flat);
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

  const auto options = message.find("options");
  if (auto read = read_options(options == message.end() ? nullptr : &*options, call); !read) return read.error();

  auto key = string_field(message, "__DESK_INVOKE_KEY__");
  if (!key) return key.error();
  call.parsed_key = std::move(*key);

  if (auto read = read_page_url(document_url, documents, call); !read) return read.error();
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
    // Every refusal: its text goes between the quotes as it is.
    if (const auto* plain = failure->value.get_ptr<const std::string*>(); plain && quotes_as_is(*plain)) {
      return quoted_callback_script(error, *plain);
    }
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
  if (check_invocation_key(key_, parsed->key(), log_) == KeyVerdict::Drop) return;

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
