// The definition of the program's window: every window setting under its key
// name, in declared order, with the value a setting takes when it is omitted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/theme.h"
#include "base/result.h"
#include "web/url.h"

namespace vorlena::config {

// Where a window's web view goes first: an absolute URL, or a path on the
// shell's local origin.
class WindowUrl {
 public:
  enum class Kind { External, Local };

  // An absolute URL, parsed as the WHATWG URL standard says; an error when
  // the text is not one.
  static Result<WindowUrl> external(std::string_view text);
  // A path on the local origin ("index.html").
  static WindowUrl local(std::string path);

  Kind kind() const { return kind_; }
  // The serialised URL (External) or the path as given (Local).
  const std::string& text() const { return url_ ? url_->href() : text_; }
  // The parsed URL; null for a local path.
  const web::Url* url() const { return url_ ? &*url_ : nullptr; }

  bool operator==(const WindowUrl& other) const { return kind_ == other.kind_ && text() == other.text(); }

 private:
  WindowUrl(Kind kind, std::string text, std::optional<web::Url> url)
      : kind_(kind), text_(std::move(text)), url_(std::move(url)) {}
  Kind kind_;
  std::string text_;  // Local only
  std::optional<web::Url> url_;  // External only
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// Keep the window inside the monitor's work area, optionally with a margin.
struct PreventOverflow {
  std::optional<LogicalSize> margin;
  bool operator==(const PreventOverflow&) const = default;
};

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  bool operator==(const Color&) const = default;
};

// Platform window effects (carried, never applied by this program).
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// Default member values are the values of omitted keys. Sizes and positions
// are logical pixels.
struct MainWindowSpec {
  std::string label = "main";
  bool create = true;
  WindowUrl url = WindowUrl::local("index.html");
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Desk App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<std::string> theme;  // "dark" in any letter case selects the dark theme
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;  // a window label
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  // The theme the window asks for; nothing means "follow the system".
  std::optional<Theme> requested_theme() const;
};

// The key names, in declared order (the order of the members above).
extern const std::array<std::string_view, 61> kMainWindowSpecKeys;

// Every setting under its key name, in declared order; absent optionals are
// null. For diagnostics and for checking the record as a whole.
nlohmann::ordered_json to_json(const MainWindowSpec& spec);

}  // namespace vorlena::config
