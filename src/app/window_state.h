// The main window where the user left it: the small state file in the data
// folder, the check that a saved place is still on a connected monitor, and
// what of the window's changing state is worth keeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorlena::app {

// Where and how a window was. The position is the outer top-left corner in
// the desktop's coordinates (GTK's application pixels on Linux, physical
// pixels on Windows); the size is the client area in logical pixels, so a
// change of display scale keeps the window's apparent size. A maximised
// window keeps the rectangle it returns to.
struct WindowPlacement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;

  bool operator==(const WindowPlacement&) const = default;
};

// The state file of the main window, in its data folder.
inline constexpr std::string_view kWindowStateFileName = "window-state.json";

// {"x":..,"y":..,"width":..,"height":..,"maximized":..}
std::string format_window_state(const WindowPlacement& placement);
// The placement in `text`; an error that says what is wrong with it.
Result<WindowPlacement> parse_window_state(std::string_view text);

// The placement saved in `file`: nothing when there is no file, an error when
// it cannot be read or is not a placement.
Result<std::optional<WindowPlacement>> read_window_state(const std::filesystem::path& file);
// Writes `placement` to a temporary file beside `file` and renames it over
// `file`, so a reader sees the old state or the new one, never half of one.
Result<void> write_window_state(const std::filesystem::path& file, const WindowPlacement& placement);

// A connected monitor: its work area in the desktop's coordinates, and how
// many of those make one logical pixel there (its current scale on Windows,
// 1 on Linux, where GTK's coordinates are logical already).
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1;
};

// The title bar's height, and how much of it (wide, tall) must lie on one
// monitor for a user to grab it, in logical pixels.
inline constexpr std::uint32_t kTitleBarHeight = 32;
inline constexpr std::uint32_t kTitleBarGripWidth = 40;
inline constexpr std::uint32_t kTitleBarGripHeight = 8;

// The first monitor that shows enough of the title bar of `placement`, its
// size taken at that monitor's scale; nothing when none does.
std::optional<std::size_t> monitor_showing_title_bar(const WindowPlacement& placement,
                                                     const std::vector<MonitorArea>& monitors);

// What a window shows now, as its platform reports it.
enum class WindowShow { Normal, Maximized, Minimized, Fullscreen };

// Keeps, from what a window reports as it changes, the placement to save:
// the last rectangle it had in the normal state and whether it was maximised.
// Minimised and full-screen are never kept: the window comes back as it was
// before either.
class PlacementTracker {
 public:
  // The window now: its outer top-left corner, its client size in logical
  // pixels and its state.
  void observe(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, WindowShow show);
  // Nothing until the window has been seen in the normal state.
  std::optional<WindowPlacement> placement() const;

 private:
  std::optional<WindowPlacement> normal_;
  bool maximized_ = false;
};

}  // namespace vorlena::app
