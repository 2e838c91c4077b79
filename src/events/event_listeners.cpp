// The host's registry of page listeners, per web view, and delivery of events to them.
#include "events/event_listeners.h"

#include <algorithm>
#include <utility>

#include "events/listener_scripts.h"

namespace vorlena::events {

std::uint32_t EventListeners::listen(const std::shared_ptr<engine::WebViewHandle>& webview, std::string event,
                                     EventTarget target) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  if (next_id_ == 0) next_id_ = 1;
  auto page = std::find_if(pages_.begin(), pages_.end(), [&](const PageListeners& p) {
    return !p.webview.owner_before(webview) && !webview.owner_before(p.webview);
  });
  if (page == pages_.end()) {
    // A web view that is gone leaves its slot to the next one.
    page = std::find_if(pages_.begin(), pages_.end(), [](const PageListeners& p) { return p.webview.expired(); });
    if (page == pages_.end()) page = pages_.insert(pages_.end(), PageListeners{});
    *page = PageListeners{webview, {}};
  }
  page->listeners.push_back(Listener{id, std::move(event), std::move(target)});
  return id;
}

bool EventListeners::unlisten(const engine::WebViewHandle& webview, std::string_view event, std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  for (auto& page : pages_) {
    if (page.webview.lock().get() != &webview) continue;
    auto it = std::find_if(page.listeners.begin(), page.listeners.end(),
                           [&](const Listener& l) { return l.id == event_id && l.event == event; });
    if (it == page.listeners.end()) return false;
    page.listeners.erase(it);
    return true;
  }
  return false;
}

void EventListeners::forget(const engine::WebViewHandle& webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const PageListeners& p) {
    auto held = p.webview.lock();
    return !held || held.get() == &webview;
  });
}

std::vector<EventListeners::Delivery> EventListeners::select(std::string_view event, const EventTarget& to) const {
  std::lock_guard lock(mutex_);
  std::vector<Delivery> out;
  for (const auto& page : pages_) {
    auto webview = page.webview.lock();
    if (!webview) continue;
    Delivery delivery{webview, {}};
    for (const auto& listener : page.listeners) {
      if (listener.event == event && target_reaches(to, listener.target)) delivery.ids.push_back(listener.id);
    }
    if (!delivery.ids.empty()) out.push_back(std::move(delivery));
  }
  return out;
}

void EventListeners::emit(const Announcement& announcement) const {
  auto deliveries = select(announcement.event, announcement.target);
  if (deliveries.empty()) return;
  const std::string payload = script_json_text(announcement.payload);
  for (auto& delivery : deliveries) {
    delivery.webview->evaluate_script(emit_script(announcement.event, payload, delivery.ids));
  }
}

bool EventListeners::prevents_close(std::string_view window_label) const {
  using Kind = EventTarget::Kind;
  std::lock_guard lock(mutex_);
  for (const auto& page : pages_) {
    if (page.webview.expired()) continue;
    for (const auto& l : page.listeners) {
      if (l.event == "desk://close-requested" &&
          (l.target.kind == Kind::Window || l.target.kind == Kind::WebviewWindow) && l.target.label == window_label) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace vorlena::events
