/*
 * Saves where a window was as one line of JSON, reads it back under strict limits, and judges
 * whether the place can still be reached. Reading goes from file checks through the parser to
 * range-checked fields, so a placement comes out whole or an error does. Writing formats the same
 * five fields and swaps the finished file into place. The tracker at the end is the only part with
 * state, and it reduces a stream of window reports to the one placement worth saving.
 */
#include "app/window_state.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

namespace vorlena::app {
namespace {

// Larger than any desktop, small enough that no sum overflows.
constexpr std::int64_t kCoordinateLimit = 1 << 20;
constexpr std::int64_t kSizeLimit = 1 << 16;
// Checked against the file's size before its content is loaded, so an oversized file costs no
// memory.
constexpr std::uintmax_t kFileLimit = 4096;

// Fetches one whole number and accepts it only within `low` to `high`, both ends included. `high`
// must not be negative, because it is cast to unsigned for the first comparison.
Result<std::int64_t> integer_field(const nlohmann::json& object, const char* key, std::int64_t low, std::int64_t high) {
  const auto fail = [key](std::string_view what) { return Error{std::string("\"") + key + "\" " + std::string(what)}; };
  const auto it = object.find(key);
  if (it == object.end()) return fail("is missing");
  // A number written as 3.0 is stored as floating point and is refused here, even though its value
  // is whole.
  if (!it->is_number_integer()) return fail("is not a whole number");
  // A number above the signed range is stored unsigned: compared as one, it cannot wrap.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
    return fail("is out of range");
  }
  const std::int64_t value = it->get<std::int64_t>();
  if (value < low || value > high) return fail("is out of range");
  return value;
}

}  // namespace

std::string format_window_state(const WindowPlacement& placement) {
  // The ordered variant keeps insertion order; the plain json type would sort the keys by name.
  nlohmann::ordered_json json;
  json["x"] = placement.x;
  json["y"] = placement.y;
  json["width"] = placement.width;
  json["height"] = placement.height;
  json["maximized"] = placement.maximized;
  return json.dump() + "\n";
}

Result<WindowPlacement> parse_window_state(std::string_view text) {
  // With exceptions turned off, malformed text yields a discarded value instead of a throw.
  const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) return Error{"not JSON"};
  if (!json.is_object()) return Error{"not a JSON object"};
  WindowPlacement placement;
  auto x = integer_field(json, "x", -kCoordinateLimit, kCoordinateLimit);
  if (!x) return x.error();
  auto y = integer_field(json, "y", -kCoordinateLimit, kCoordinateLimit);
  if (!y) return y.error();
  // A size starts at 1, so a zero width or height is an error. These ranges also make the
  // narrowing casts below lossless.
  auto width = integer_field(json, "width", 1, kSizeLimit);
  if (!width) return width.error();
  auto height = integer_field(json, "height", 1, kSizeLimit);
  if (!height) return height.error();
  const auto maximized = json.find("maximized");
  if (maximized == json.end()) return Error{"\"maximized\" is missing"};
  if (!maximized->is_boolean()) return Error{"\"maximized\" is not true or false"};
  placement.x = static_cast<std::int32_t>(*x);
  placement.y = static_cast<std::int32_t>(*y);
  placement.width = static_cast<std::uint32_t>(*width);
  placement.height = static_cast<std::uint32_t>(*height);
  placement.maximized = maximized->get<bool>();
  return placement;
}

Result<std::optional<WindowPlacement>> read_window_state(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  // Tested before `error`, because a missing file can set the error code too, and it counts as no
  // saved state rather than a failure.
  if (status.type() == std::filesystem::file_type::not_found) return std::optional<WindowPlacement>{};
  if (error) return Error{"cannot be read: " + error.message()};
  if (!std::filesystem::is_regular_file(status)) return Error{"not a regular file"};
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return Error{"cannot be read: " + error.message()};
  if (size > kFileLimit) return Error{"larger than " + std::to_string(kFileLimit) + " bytes"};
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"cannot be opened"};
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return Error{"cannot be read"};
  auto placement = parse_window_state(text);
  if (!placement) return placement.error();
  return std::optional<WindowPlacement>{*placement};
}

Result<void> write_window_state(const std::filesystem::path& file, const WindowPlacement& placement) {
  // One program per data folder, so one temporary name serves.
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return Error{"cannot create " + temporary.string()};
    out << format_window_state(placement);
    // Closing flushes the buffer, so a write that fails only then still shows in the stream's
    // state below. It also releases the file before the rename.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return Error{"cannot write " + temporary.string()};
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Error{"cannot replace " + file.string() + ": " + error.message()};
  }
  return {};
}

// For a 1920x1080 monitor at 0,0 with scale 1.5, a window at x 1850 and 800 wide spans 1850 to
// 3050, overlapping by 70. The grip needs 40 * 1.5 = 60, so it passes; at x 1870 the overlap is 50
// and it fails.
std::optional<std::size_t> monitor_showing_title_bar(const WindowPlacement& placement,
                                                     const std::vector<MonitorArea>& monitors) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorArea& monitor = monitors[i];
    // Written as a negation so that a NaN scale is skipped as well as zero and negative ones.
    if (monitor.width == 0 || monitor.height == 0 || !(monitor.scale > 0)) continue;
    const double scale = monitor.scale;
    const double left = placement.x;
    const double top = placement.y;
    const double right = left + placement.width * scale;
    const double bottom = top + kTitleBarHeight * scale;
    const double overlap_width =
        std::min<double>(right, static_cast<double>(monitor.x) + monitor.width) - std::max<double>(left, monitor.x);
    const double overlap_height =
        std::min<double>(bottom, static_cast<double>(monitor.y) + monitor.height) - std::max<double>(top, monitor.y);
    // A window narrower than the grip must show its whole width.
    const double grip_width = std::min<double>(kTitleBarGripWidth, placement.width) * scale;
    if (overlap_width >= grip_width && overlap_height >= kTitleBarGripHeight * scale) return i;
  }
  return std::nullopt;
}

void PlacementTracker::observe(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                               WindowShow show) {
  switch (show) {
    case WindowShow::Normal:
      normal_ = WindowPlacement{x, y, width, height, false};
      maximized_ = false;
      break;
    // The normal rectangle is left alone, as it is what the window returns to.
    case WindowShow::Maximized: maximized_ = true; break;
    case WindowShow::Minimized:
    case WindowShow::Fullscreen: break;
  }
}

std::optional<WindowPlacement> PlacementTracker::placement() const {
  // A window seen only maximised has no rectangle to return to, so nothing is reported. After
  // normal at 100,100, maximised, then minimised, the result is the rectangle at 100,100 with
  // `maximized` true.
  if (!normal_) return std::nullopt;
  WindowPlacement placement = *normal_;
  placement.maximized = maximized_;
  return placement;
}

}  // namespace vorlena::app
