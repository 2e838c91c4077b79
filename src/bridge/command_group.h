// A built-in command group: what the authority hands a call to once the call
// has passed the table check.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/capability_set.h"
#include "bridge/invocation.h"
#include "engine/handles.h"

namespace vorlena::bridge {

// The full key of the channel-data fetch: the one command that passes the gate
// without a grant, and the one the page scripts send to collect a large reply.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__DESK_CHANNEL__|fetch";

// One call as a group sees it.
struct CommandCall {
  std::string command;  // the bare command name ("set_title"), or the full name for the application handler
  InvocationRequest request;
  std::shared_ptr<engine::WebViewHandle> webview;  // the calling web view
  std::vector<config::CommandGrant> grants;        // the grants that matched (possibly none)
  Responder respond;
};

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  // The short name pages address ("window", "event", "__DESK_CHANNEL__").
  virtual std::string_view name() const = 0;
  // Handles the call and answers through call.respond; returns false, without
  // answering, when the group does not recognise the command.
  virtual bool handle(CommandCall& call) = 0;
};

}  // namespace vorlena::bridge
