// The host's registry of page listeners, per web view, and delivery of events to them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/handles.h"
#include "events/event_target.h"

namespace vorlena::events {

// The listeners that pages registered through the event group, per web view.
// Thread-safe; scripts are evaluated outside its lock.
class EventListeners {
 public:
  // Registers a listener of `webview`'s page and returns its event id.
  std::uint32_t listen(const std::shared_ptr<engine::WebViewHandle>& webview, std::string event, EventTarget target);
  // Removes a listener of `webview`'s page; false when there was none.
  bool unlisten(const engine::WebViewHandle& webview, std::string_view event, std::uint32_t event_id);
  // Forgets every listener of a web view that is gone.
  void forget(const engine::WebViewHandle& webview);

  // The event ids, per web view, of the listeners an event reaches.
  struct Delivery {
    std::shared_ptr<engine::WebViewHandle> webview;
    std::vector<std::uint32_t> ids;
  };
  std::vector<Delivery> select(std::string_view event, const EventTarget& to) const;

  // Delivers an event to every page with a listener it reaches.
  void emit(const Announcement& announcement) const;

  // Whether a page listens for desk://close-requested on this window itself
  // (kind Window or WebviewWindow with its label; kind Any does not count):
  // such a page decides the close, so the shell prevents it.
  bool prevents_close(std::string_view window_label) const;

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    EventTarget target;
  };
  struct PageListeners {
    std::weak_ptr<engine::WebViewHandle> webview;
    std::vector<Listener> listeners;
  };

  mutable std::mutex mutex_;
  std::vector<PageListeners> pages_;
  std::uint32_t next_id_ = 1;
};

}  // namespace vorlena::events
