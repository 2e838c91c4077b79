// The event group: the page commands listen, unlisten, emit and emit_to.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "bridge/command_group.h"
#include "events/event_listeners.h"

namespace vorlena::events {

// The event group ("event"): listen, unlisten, emit, emit_to.
class EventGroup final : public bridge::CommandGroup {
 public:
  explicit EventGroup(std::shared_ptr<EventListeners> listeners) : listeners_(std::move(listeners)) {}
  std::string_view name() const override { return "event"; }
  bool handle(bridge::CommandCall& call) override;

 private:
  std::shared_ptr<EventListeners> listeners_;
};

}  // namespace vorlena::events
