// The page bridge's message transport: invocation messages that a document
// posts as JSON text, answered by evaluating scripts in the web view. Pages
// use it once the scheme transport has failed them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/channels.h"
#include "bridge/invocation.h"
#include "bridge/transport/address_cache.h"
#include "bridge/transport/key_check.h"
#include "base/result.h"
#include "engine/handles.h"

namespace vorlena::bridge {

// One posted call after parsing.
struct PostedInvocation {
  InvocationRequest request;
  bool custom_protocol_ipc_blocked = false;  // options.customProtocolIpcBlocked
  // The invocation key the call carried, for the key check alone: it never
  // travels on with the request.
  std::string_view key() const { return parsed_key ? std::string_view(*parsed_key) : key_in_text; }
  std::string_view key_in_text;           // the key as the text writes it, when it needs no decoding
  std::optional<std::string> parsed_key;  // else the key as the full parser read it
};

// Parses a posted invocation message; the page URL is the posting document's
// URL, parsed through `documents` when given. Fails with the parser's text.
// The record's key may be a view into `text`.
Result<PostedInvocation> parse_posted_message(std::string_view text, std::string_view document_url,
                                              AddressCache* documents = nullptr);

// `console.error(TEXT)` with the text written as a JSON string.
std::string console_error_script(std::string_view text);

// Whether a reply may travel over a reply channel: not for the fetch command
// itself, and not when the page can no longer reach the scheme to fetch.
enum class ReplyChannelUse { Allowed, NotAllowed };
ReplyChannelUse reply_channel_use(const PostedInvocation& call);

// The script that writes one reply back to the page.
std::string message_reply_script(InvocationReply reply, std::uint32_t callback, std::uint32_t error,
                                 ReplyChannelUse channel_use, ChannelDataQueue& queue);

class MessageTransport {
 public:
  MessageTransport(std::string key, InvocationDispatch dispatch, std::shared_ptr<ChannelDataQueue> queue, LogSink log);

  // Handles one text posted by the document at `document_url` in `webview`.
  // Replies are evaluated in that web view from whatever thread they come on.
  void handle(std::string_view text, std::string_view document_url,
              const std::shared_ptr<engine::WebViewHandle>& webview);

 private:
  std::string key_;
  InvocationDispatch dispatch_;
  std::shared_ptr<ChannelDataQueue> queue_;
  LogSink log_;
  AddressCache documents_;
};

}  // namespace vorlena::bridge
