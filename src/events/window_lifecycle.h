// The page-visible side of one native window's life, the same on every
// platform: the windowing layer reports what happened to the window, this
// turns it into the window announcements, decides close requests, and keeps
// the window's theme.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/engine.h"
#include "events/event_listeners.h"
#include "events/window_events.h"

namespace vorlena::events {

enum class CloseDecision { Close, KeepOpen };

class WindowLifecycle {
 public:
  // `fixed_theme`: the theme the window definition asks for, which the
  // window keeps whatever the system does; `theme`: the one it starts with.
  WindowLifecycle(std::string label, std::shared_ptr<EventListeners> listeners, engine::Theme theme,
                  std::optional<engine::Theme> fixed_theme = std::nullopt)
      : label_(std::move(label)), listeners_(std::move(listeners)), theme_(theme), fixed_theme_(fixed_theme) {}

  const std::string& label() const { return label_; }
  engine::Theme theme() const { return theme_; }

  // The window and its web view exist.
  void created(const std::string& webview_label);

  // The inner size (physical pixels); announced when it differs from the last.
  void resized(std::uint32_t width, std::uint32_t height);
  // The outer position (physical pixels); announced when it differs from the last.
  void moved(std::int32_t x, std::int32_t y);
  void focus_changed(bool focused);
  void scale_changed(double scale_factor, std::uint32_t width, std::uint32_t height);

  // The system's theme is now `system`. A window whose definition fixes its
  // theme ignores it; otherwise a change is announced and returned, for the
  // platform to re-colour the title bar and the web views.
  std::optional<engine::Theme> system_theme_changed(engine::Theme system);

  // A file drag step over the window's web view (announced for the label).
  void drag(const engine::DragEvent& event);

  // The user or the system asked to close the window: a page that listens
  // for the request on this window itself holds the window open; the request
  // is announced either way.
  CloseDecision close_requested();

  // The native window is gone.
  void destroyed();

 private:
  void announce(const Announcement& announcement) const { listeners_->emit(announcement); }

  const std::string label_;
  std::shared_ptr<EventListeners> listeners_;
  engine::Theme theme_;
  const std::optional<engine::Theme> fixed_theme_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size_;
  std::optional<std::pair<std::int32_t, std::int32_t>> position_;
};

}  // namespace vorlena::events
