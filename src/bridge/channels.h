// Channels of the page bridge: a sequence of values delivered to one page
// callback, small values by direct script evaluation, large ones through the
// channel-data queue and a fetch from the page.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "bridge/command_group.h"
#include "bridge/invocation.h"
#include "base/result.h"
#include "engine/webview.h"

namespace vorlena::shell {

inline constexpr std::string_view kChannelGroupName = "__DESK_CHANNEL__";
inline constexpr std::string_view kChannelIdHeader = "Desk-Channel-Id";
// A channel argument is this prefix followed by the page callback id.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Bytes shorter than this, and JSON texts no longer than the second limit, are
// evaluated directly; larger bodies wait in the queue for the page to fetch.
inline constexpr std::size_t kDirectBytesLimit = 1024;
inline constexpr std::size_t kDirectJsonLimit = 8191;

// One value sent on a channel: JSON text or bytes.
using ChannelValue = std::variant<ReplyJson, ReplyBytes>;

// Bodies waiting for the page's fetch, by data id. One per application.
class ChannelDataQueue {
 public:
  // Stores a body under a fresh data id and returns the id.
  std::uint32_t push(ChannelValue value);
  // Removes and returns the body stored under `id`.
  std::optional<ChannelValue> take(std::uint32_t id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, ChannelValue> bodies_;
  std::atomic<std::uint32_t> next_id_{0};
};

enum class ChannelKind {
  Reply,    // the page callback receives each value itself
  Command,  // values arrive as { message, index }, the end as { end: true, index }
};

// The script that delivers one value to page callback `callback`; a large
// body is queued and the script makes the page fetch it. `index` is only
// used by command channels.
std::string channel_send_script(ChannelKind kind, std::uint32_t callback, std::uint32_t index, ChannelValue value,
                                ChannelDataQueue& queue);
// The script that tells a command channel's callback that no value follows.
std::string channel_end_script(std::uint32_t callback, std::uint32_t index);

// A host-side channel to one page callback in one web view. Safe to use from
// any thread; each message takes the next index, never reusing one. A
// command channel sends its end message when it is destroyed.
class Channel {
 public:
  Channel(ChannelKind kind, std::uint32_t callback, std::weak_ptr<Webview> webview,
          std::shared_ptr<ChannelDataQueue> queue);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  std::uint32_t callback() const { return callback_; }
  // Sends one value; does nothing once the web view is gone.
  void send(ChannelValue value);

 private:
  ChannelKind kind_;
  std::uint32_t callback_;
  std::weak_ptr<Webview> webview_;
  std::shared_ptr<ChannelDataQueue> queue_;
  std::atomic<std::uint32_t> next_index_{0};
};

// Reads a channel argument: "__CHANNEL__:" followed by an unsigned 32-bit
// decimal (optionally with "+"). Fails with the text pages see.
Result<std::uint32_t> parse_channel_id(std::string_view value);

// The "__DESK_CHANNEL__" group. Its one command, `fetch`, hands the page a
// queued body named by the `Desk-Channel-Id` header and removes it.
class ChannelCommandGroup final : public CommandGroup {
 public:
  explicit ChannelCommandGroup(std::shared_ptr<ChannelDataQueue> queue) : queue_(std::move(queue)) {}
  std::string_view name() const override { return kChannelGroupName; }
  bool handle(CommandCall& call) override;

 private:
  std::shared_ptr<ChannelDataQueue> queue_;
};

// The reply to one fetch with the call's headers.
InvocationReply fetch_channel_data(ChannelDataQueue& queue, const HeaderMap& headers);

}  // namespace vorlena::shell
