// The window events pages can listen for: their names, payloads and targets, once for every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/theme.h"
#include "events/event_target.h"

namespace vorlena::events::window_events {

using config::Theme;
struct Position {
  double x;
  double y;
};

// Payloads are camelCase, in physical pixels.
Announcement resized(std::string label, std::uint32_t width, std::uint32_t height);
Announcement moved(std::string label, std::int32_t x, std::int32_t y);
Announcement close_requested(std::string label);
Announcement destroyed(std::string label);
Announcement focused(std::string label);
Announcement blurred(std::string label);
Announcement scale_changed(std::string label, double scale_factor, std::uint32_t width, std::uint32_t height);
Announcement theme_changed(std::string label, Theme theme);
Announcement drag_entered(std::string label, std::vector<std::string> paths, Position position);
Announcement drag_over(std::string label, Position position);
Announcement drag_dropped(std::string label, std::vector<std::string> paths, Position position);
Announcement drag_left(std::string label);
Announcement window_created(std::string label);
Announcement webview_created(std::string label);

}  // namespace vorlena::events::window_events
