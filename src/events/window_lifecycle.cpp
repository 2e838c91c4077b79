/*
 * Turns each report about a native window into an announcement and emits it through the shared
 * listeners. The last size, position and theme are remembered so that repeated reports go no
 * further, while focus, scale and drag reports are passed on every time. A close request only
 * yields a decision for the caller to act on; the end of the window is reported separately.
 */
#include "events/window_lifecycle.h"

namespace vorlena::events {

void WindowLifecycle::created(const std::string& webview_label) {
  announce(window_events::window_created(label_));
  announce(window_events::webview_created(webview_label));
}

void WindowLifecycle::resized(std::uint32_t width, std::uint32_t height) {
  const std::pair size{width, height};
  // `size_` starts empty, so the first report is announced whatever its values; after that, 800 by
  // 600 twice in a row is announced once.
  if (size_ == size) return;
  size_ = size;
  announce(window_events::resized(label_, width, height));
}

void WindowLifecycle::moved(std::int32_t x, std::int32_t y) {
  const std::pair position{x, y};
  if (position_ == position) return;
  position_ = position;
  announce(window_events::moved(label_, x, y));
}

void WindowLifecycle::focus_changed(bool focused) {
  announce(focused ? window_events::focused(label_) : window_events::blurred(label_));
}

// `size_` is left alone, so a resize report that follows with the same new size is still
// announced.
void WindowLifecycle::scale_changed(double scale_factor, std::uint32_t width, std::uint32_t height) {
  announce(window_events::scale_changed(label_, scale_factor, width, height));
}

std::optional<engine::Theme> WindowLifecycle::system_theme_changed(engine::Theme system) {
  if (fixed_theme_ || system == theme_) return std::nullopt;
  // Stored before announcing, so theme() already gives the new value while listeners run.
  theme_ = system;
  announce(window_events::theme_changed(label_, system));
  return system;
}

void WindowLifecycle::drag(const engine::DragEvent& event) {
  const window_events::Position position{event.x, event.y};
  switch (event.kind) {
    case engine::DragEvent::Kind::Enter:
      announce(window_events::drag_entered(label_, event.paths, position));
      break;
    case engine::DragEvent::Kind::Over:
      announce(window_events::drag_over(label_, position));
      break;
    case engine::DragEvent::Kind::Drop:
      announce(window_events::drag_dropped(label_, event.paths, position));
      break;
    case engine::DragEvent::Kind::Leave:
      announce(window_events::drag_left(label_));
      break;
  }
}

CloseDecision WindowLifecycle::close_requested() {
  // Asked before announcing: a listener registered while the announcement is
  // delivered holds only the next request.
  const bool held = listeners_->prevents_close(label_);
  // The answer is already settled, so a listener removed during this delivery still holds the
  // current request.
  announce(window_events::close_requested(label_));
  return held ? CloseDecision::KeepOpen : CloseDecision::Close;
}

void WindowLifecycle::destroyed() { announce(window_events::destroyed(label_)); }

}  // namespace vorlena::events
