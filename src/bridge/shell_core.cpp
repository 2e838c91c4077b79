/*
 * Holds one channel queue for both the command group and the message transport, and forwards
 * scheme requests and posted texts to their handlers.
 */
#include "bridge/shell_core.h"

namespace vorlena::shell {

// Initialisation follows the order of declaration in the class, not this list: the queue must come
// before its users, and ipc_scheme_ before message_transport_, whose initialiser moves key,
// dispatch and log.
ShellCore::ShellCore(std::string key, InvocationDispatch dispatch, LogSink log, BodyParsing parsing)
    : channel_data_(std::make_shared<ChannelDataQueue>()),
      channel_group_(std::make_shared<ChannelCommandGroup>(channel_data_)),
      ipc_scheme_(key, dispatch, log, std::move(parsing)),
      message_transport_(std::move(key), std::move(dispatch), channel_data_, std::move(log)) {}

Delivery ShellCore::handle_ipc_request(SchemeRequest request, const std::weak_ptr<Webview>& webview,
                                       SchemeCompletion complete) {
  return ipc_scheme_.handle(std::move(request), webview, std::move(complete));
}

void ShellCore::handle_posted_message(std::string_view text, std::string_view page_url,
                                      const std::shared_ptr<Webview>& webview) {
  message_transport_.handle(text, page_url, webview);
}

}  // namespace vorlena::shell
