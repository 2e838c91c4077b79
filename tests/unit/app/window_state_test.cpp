// The main window's saved place: the state file's text, the file itself, the
// check against the connected monitors, and what a changing window keeps.
#include "app/window_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vorlena::app {
namespace {

namespace fs = std::filesystem;

TEST(WindowStateText, ReadsBackWhatItWrites) {
  // The three placements cover a position left of and above the origin, a maximised window, and
  // large values beside the smallest height, 1. Each must come back from the text equal in all
  // five fields.
  for (const WindowPlacement& placement : {WindowPlacement{-1920, -40, 1280, 800, false},
                                           WindowPlacement{0, 0, 900, 600, true},
                                           WindowPlacement{1048576, 1048576, 65536, 1, false}}) {
    auto parsed = parse_window_state(format_window_state(placement));
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(*parsed, placement);
  }
}

TEST(WindowStateText, RefusesWhatIsNotAPlacement) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Each text breaks one rule, and the message must match to the letter, so rewording one in the
  // parser means changing it here. The height 18446744073709551615 is the largest unsigned 64-bit
  // number. It doesn't fit a signed 64-bit integer, yet it has to be reported as out of range
  // rather than as something other than a whole number.
  const Case cases[] = {
      {"", "not JSON"},
      {"{\"x\":1,\"y\":2,\"width\":3,\"height\":4,\"maximized\":false", "not JSON"},  // cut short
      {"[1,2,3,4,false]", "not a JSON object"},
      {"{\"y\":2,\"width\":3,\"height\":4,\"maximized\":false}", "\"x\" is missing"},
      {"{\"x\":1.5,\"y\":2,\"width\":3,\"height\":4,\"maximized\":false}", "\"x\" is not a whole number"},
      {"{\"x\":\"1\",\"y\":2,\"width\":3,\"height\":4,\"maximized\":false}", "\"x\" is not a whole number"},
      {"{\"x\":1,\"y\":-1048577,\"width\":3,\"height\":4,\"maximized\":false}", "\"y\" is out of range"},
      {"{\"x\":1,\"y\":2,\"width\":0,\"height\":4,\"maximized\":false}", "\"width\" is out of range"},
      {"{\"x\":1,\"y\":2,\"width\":-3,\"height\":4,\"maximized\":false}", "\"width\" is out of range"},
      {"{\"x\":1,\"y\":2,\"width\":3,\"height\":18446744073709551615,\"maximized\":false}",
       "\"height\" is out of range"},
      {"{\"x\":1,\"y\":2,\"width\":3,\"height\":4}", "\"maximized\" is missing"},
      {"{\"x\":1,\"y\":2,\"width\":3,\"height\":4,\"maximized\":1}", "\"maximized\" is not true or false"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_window_state(c.text);
    // This has to be an ASSERT, because the next line reads the error, which is there only when
    // parsing failed.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.reason) << c.text;
  }
}

// Gives each test an empty folder of its own under the system's temporary directory. The test's
// name in the path keeps the tests of this fixture apart.
class WindowStateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("desk-window-state-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended before TearDown left behind. Without this, the count of
    // directory entries in the writing test could include old files.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path file() const { return folder_ / kWindowStateFileName; }

  fs::path folder_;
};

TEST_F(WindowStateFileTest, NoFileIsAFirstStart) {
  auto read = read_window_state(file());
  // The result has two layers: the outer one says whether reading worked, the inner one whether
  // there was a state to read. A missing file is a success with an empty inner value.
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::nullopt);
}

TEST_F(WindowStateFileTest, WritingReplacesTheOldStateAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(write_window_state(file(), {10, 20, 1000, 700, false}));
  ASSERT_TRUE(write_window_state(file(), {30, 40, 1100, 750, true}));
  auto read = read_window_state(file());
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, (WindowPlacement{30, 40, 1100, 750, true}));
  // Counts the folder's entries. The state file alone gives 1; a temporary file left over from
  // either write would give 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(WindowStateFileTest, UnreadableFilesAreErrors) {
  fs::create_directory(file());
  EXPECT_FALSE(read_window_state(file())) << "a folder in its place";
  // The folder is empty, so a plain remove deletes it. It must go before the stream below can
  // create a file under the same name.
  fs::remove(file());
  // The unnamed stream is closed at the end of the statement, so all 5000 bytes are in the file
  // before it is read. Blanks are not JSON either, so the expected message also shows that the
  // size is checked before the text is parsed.
  std::ofstream(file()) << std::string(5000, ' ');
  auto large = read_window_state(file());
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message, "larger than 4096 bytes");
  std::ofstream(file(), std::ios::trunc) << "{\"x\":1";
  EXPECT_FALSE(read_window_state(file())) << "a file cut short";
}

TEST_F(WindowStateFileTest, AFailedWriteKeepsTheOldState) {
  ASSERT_TRUE(write_window_state(file(), {10, 20, 1000, 700, false}));
  fs::create_directory(folder_ / "window-state.json.tmp");  // the temporary file cannot be made
  // The entry inside makes the folder non-empty, so a plain remove of the temporary path can't
  // clear the obstacle and let the write succeed.
  fs::create_directory(folder_ / "window-state.json.tmp" / "x");
  EXPECT_FALSE(write_window_state(file(), {30, 40, 1100, 750, true}));
  auto read = read_window_state(file());
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, (WindowPlacement{10, 20, 1000, 700, false}));
}

TEST(MonitorCheck, FindsTheMonitorThatShowsTheTitleBar) {
  // Two monitors side by side, the right one at twice the scale (Windows'
  // physical coordinates), with a panel of 40 above the left one's work area.
  const std::vector<MonitorArea> monitors = {{0, 40, 1920, 1040, 1}, {1920, 0, 3840, 2160, 2}};
  struct Case {
    const char* name;
    WindowPlacement placement;
    std::optional<std::size_t> monitor;
  };
  // Positions are physical pixels, while a window's size is multiplied by the monitor's scale. The
  // left work area ends at 40 + 1040 = 1080, so a top edge at 1072 leaves 8 and one at 1073 leaves
  // 7. The wide window at 100 spans 1280 * 2 = 2560 at the right monitor's scale and passes the
  // border at 1920; one 900 wide ends at 1900 and doesn't. The right monitor ends at 1920 + 3840 =
  // 5760, so from 5680 there are 80 physical pixels left, which are 40 logical.
  const Case cases[] = {
      {"inside the left one", {100, 100, 1280, 800, false}, 0},
      {"inside the right one", {2000, 100, 1280, 800, false}, 1},
      {"mostly off to the left, a grip of 40 left on screen", {-1240, 100, 1280, 800, false}, 0},
      {"off to the left but for 39", {-1241, 100, 1280, 800, false}, std::nullopt},
      {"under the panel", {100, 0, 900, 600, false}, std::nullopt},
      {"top edge 8 above the bottom of the work area", {100, 1072, 1280, 800, false}, 0},
      {"top edge 7 above the bottom", {100, 1073, 900, 600, false}, std::nullopt},
      // At the right monitor's scale a window 1280 wide reaches onto it from there.
      {"top edge 7 above the bottom, wide", {100, 1073, 1280, 800, false}, 1},
      {"on a monitor that is gone", {6000, 100, 1280, 800, false}, std::nullopt},
      {"far below every monitor", {100, 3000, 1280, 800, false}, std::nullopt},
      // At the right monitor's scale the window is 2560 wide: from 1000 its
      // title bar reaches across the border onto that monitor as well.
      {"left of the border, reaching across", {1000, 100, 1280, 800, false}, 0},
      // 39 logical are 78 physical on the right monitor: not enough there.
      {"hanging off the right monitor's right edge", {5682, 100, 1280, 800, false}, std::nullopt},
      {"hanging off by a grip at its scale", {5680, 100, 1280, 800, false}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monitor_showing_title_bar(c.placement, monitors), c.monitor) << c.name;
  }
  EXPECT_EQ(monitor_showing_title_bar({100, 100, 1280, 800, false}, {}), std::nullopt) << "no monitor at all";
  // The first monitor has no width or height, the second a scale of 0. Neither may be chosen,
  // although the window would lie within the second one's rectangle.
  EXPECT_EQ(monitor_showing_title_bar({100, 100, 1280, 800, false}, {{0, 0, 0, 0, 1}, {0, 0, 1920, 1080, 0}}),
            std::nullopt)
      << "monitors without a size or scale";
}

TEST(PlacementTracker, KeepsTheNormalRectangleAndTheMaximisedState) {
  struct Step {
    WindowPlacement seen;
    WindowShow show;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<WindowPlacement> kept;
  };
  // Only a Normal observation changes the kept rectangle. Minimised leaves the maximised flag as
  // it was, so the window at -32000 still yields 50, 60 and true. Full screen isn't kept as
  // maximised, and before the first Normal observation there is nothing to keep.
  const Case cases[] = {
      {"never seen normal", {{{0, 0, 1920, 1080}, WindowShow::Maximized}}, std::nullopt},
      {"moved and resized", {{{10, 20, 1280, 800}, WindowShow::Normal}, {{50, 60, 1000, 700}, WindowShow::Normal}},
       WindowPlacement{50, 60, 1000, 700, false}},
      {"maximised keeps the rectangle it returns to",
       {{{50, 60, 1000, 700}, WindowShow::Normal}, {{0, 0, 1920, 1080}, WindowShow::Maximized}},
       WindowPlacement{50, 60, 1000, 700, true}},
      {"maximised, then normal again",
       {{{50, 60, 1000, 700}, WindowShow::Normal},
        {{0, 0, 1920, 1080}, WindowShow::Maximized},
        {{70, 80, 1000, 700}, WindowShow::Normal}},
       WindowPlacement{70, 80, 1000, 700, false}},
      {"closed while minimised",
       {{{50, 60, 1000, 700}, WindowShow::Normal},
        {{0, 0, 1920, 1080}, WindowShow::Maximized},
        {{-32000, -32000, 160, 28}, WindowShow::Minimized}},
       WindowPlacement{50, 60, 1000, 700, true}},
      {"closed in full screen",
       {{{50, 60, 1000, 700}, WindowShow::Normal}, {{0, 0, 1920, 1080}, WindowShow::Fullscreen}},
       WindowPlacement{50, 60, 1000, 700, false}},
  };
  for (const Case& c : cases) {
    PlacementTracker tracker;
    for (const Step& step : c.steps) {
      // Only the four numbers and the show state are passed on. The flag in step.seen is not used,
      // so the tracker has to derive its own from the show state.
      tracker.observe(step.seen.x, step.seen.y, step.seen.width, step.seen.height, step.show);
    }
    EXPECT_EQ(tracker.placement(), c.kept) << c.name;
  }
}

}  // namespace
}  // namespace vorlena::app
