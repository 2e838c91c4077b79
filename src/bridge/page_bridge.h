// The engine-free core as the platform layers see it: requests and posted
// messages in, responses and scripts out. Safe to call from the UI thread
// while replies arrive on others.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bridge/channels.h"
#include "engine/scheme_records.h"
#include "bridge/invocation.h"
#include "bridge/transport/ipc_scheme.h"
#include "bridge/transport/key_check.h"
#include "bridge/transport/message_transport.h"
#include "engine/handles.h"

namespace vorlena::bridge {

class PageBridge {
 public:
  // A core that checks calls against `key` and hands every key-checked call
  // to `dispatch`; diagnostics go to `log`; large JSON bodies of the scheme
  // transport are parsed where `parsing` says.
  PageBridge(std::string key, InvocationDispatch dispatch, LogSink log = stderr_log_sink(), BodyParsing parsing = {});

  // Answers one request of the `ipc` scheme from `webview`; `complete` may run later, on any thread, or never
  // (Dropped).
  Delivery handle_ipc_request(engine::SchemeRequest request, const std::weak_ptr<engine::WebViewHandle>& webview,
                              SchemeCompletion complete);

  // Handles one text posted by the document at `page_url` in `webview`; ignored when the web view is gone.
  void handle_posted_message(std::string_view text, std::string_view page_url,
                             const std::shared_ptr<engine::WebViewHandle>& webview);

  // The queue of channel bodies waiting for the page's fetch.
  const std::shared_ptr<ChannelDataQueue>& channel_data() const { return channel_data_; }

  // The "__DESK_CHANNEL__" command group over this core's queue.
  const std::shared_ptr<ChannelCommandGroup>& channel_group() const { return channel_group_; }

 private:
  std::shared_ptr<ChannelDataQueue> channel_data_;
  std::shared_ptr<ChannelCommandGroup> channel_group_;
  IpcSchemeHandler ipc_scheme_;
  MessageTransport message_transport_;
};

}  // namespace vorlena::bridge
