/*
 * Sets up one channel queue, shared by the command group and the message transport, and passes
 * each scheme request or posted text on to the transport that answers it.
 */
#include "bridge/page_bridge.h"

namespace vorlena::bridge {

// Members initialise in declaration order, so the queue exists before its two users, and the
// scheme handler receives key, dispatch and log before the message transport's initialiser moves
// them.
PageBridge::PageBridge(std::string key, InvocationDispatch dispatch, LogSink log, BodyParsing parsing)
    : channel_data_(std::make_shared<ChannelDataQueue>()),
      channel_group_(std::make_shared<ChannelCommandGroup>(channel_data_)),
      ipc_scheme_(key, dispatch, log, std::move(parsing)),
      message_transport_(std::move(key), std::move(dispatch), channel_data_, std::move(log)) {}

Delivery PageBridge::handle_ipc_request(engine::SchemeRequest request,
                                        const std::weak_ptr<engine::WebViewHandle>& webview,
                                        SchemeCompletion complete) {
  return ipc_scheme_.handle(std::move(request), webview, std::move(complete));
}

void PageBridge::handle_posted_message(std::string_view text, std::string_view page_url,
                                       const std::shared_ptr<engine::WebViewHandle>& webview) {
  message_transport_.handle(text, page_url, webview);
}

}  // namespace vorlena::bridge
