// The window session both shells share, driven through a scripted platform
// and a stand-in engine: creation order, the close hold, the exit decision,
// held failures, the theme, and a page closing its web view.
#include "app/window_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vorlena::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What the platform and the engine were asked, in order.
struct Log {
  // Window, view, engine and platform all append to this one list, so a single comparison checks
  // their order relative to each other.
  std::vector<std::string> steps;
  void add(std::string step) { steps.push_back(std::move(step)); }
};

// Records what the session does to a view and keeps the hooks it was given. The hooks are public
// so that a test can play the engine's part, for instance by calling hooks.on_close().
class StandInView : public engine::WebView {
 public:
  StandInView(Log& log, engine::WebViewHooks view_hooks) : log_(log), hooks(std::move(view_hooks)) {}
  ~StandInView() override { log_.add("view gone"); }
  void add_document_script(const std::string&) override {}
  void navigate(const std::string&) override { log_.add("navigate"); }
  void evaluate_script(const std::string&) override {}
  std::string url() const override { return {}; }
  void set_preferred_color_scheme(engine::Theme theme) override {
    log_.add("view theme " + std::string(engine::theme_name(theme)));
  }
  void detach() override {}

 private:
  Log& log_;

 public:
  engine::WebViewHooks hooks;
};

// Switches and results kept outside the engine, because the session owns the engine while a test
// must be able to change its behaviour in the middle of a run.
struct EngineState {
  bool runtime = true;
  bool fail_view = false;
  // Runs while a view is made (the engine pumps the thread's messages then).
  std::function<void()> during_view;
  // Not owned, and never shortened when a view goes. Entry 0 is the first view made, and may be
  // used only while that view is alive; a replacement is added behind it.
  std::vector<StandInView*> views;
};

class StandInEngine : public engine::Engine, public engine::EngineEnvironment {
 public:
  StandInEngine(Log& log, EngineState& state) : log_(log), state_(state) {}
  bool runtime_present() override { return state_.runtime; }
  Result<std::shared_ptr<engine::EngineEnvironment>> create_environment(const engine::EnvironmentOptions&) override {
    // Engine and environment are one object, owned through the engine's pointer. The empty deleter
    // keeps this shared_ptr from deleting it a second time, so the environment is valid only as
    // long as the engine.
    return std::shared_ptr<engine::EngineEnvironment>(this, [](auto*) {});
  }
  Result<std::unique_ptr<engine::WebView>> create_view(engine::NativeParent, const engine::WebViewSettings&,
                                                       engine::WebViewHooks hooks) override {
    // Runs before fail_view is read, so a callback that sets the flag makes this same call fail.
    // The "view" step is logged after both, so a failed attempt leaves no such step.
    if (state_.during_view) state_.during_view();
    if (state_.fail_view) return Error{"no controller"};
    log_.add("view");
    auto view = std::make_unique<StandInView>(log_, std::move(hooks));
    state_.views.push_back(view.get());
    return std::unique_ptr<engine::WebView>(std::move(view));
  }

 private:
  Log& log_;
  EngineState& state_;
};

class StandInWindow : public NativeWindow {
 public:
  StandInWindow(Log& log, SessionWindow& window) : log_(log), window_(window) {
    log_.add("window " + window.label() + " " + std::string(engine::theme_name(window.theme())));
  }
  // Reads the label through the session's window, which therefore has to outlive its native
  // window.
  ~StandInWindow() override { log_.add("window gone " + window_.label()); }
  // Hands out its own address as the parent; StandInEngine ignores the value.
  Result<engine::NativeParent> webview_parent() override { return static_cast<engine::NativeParent>(this); }
  void webview_closed() override { log_.add("host gone"); }
  void apply_theme(engine::Theme theme) override { log_.add("title bar " + std::string(engine::theme_name(theme))); }
  // The window system destroys it at once and reports that.
  void destroy() override {
    // Logged before the report, so whatever the report sets off appears after "destroy" in the
    // log.
    log_.add("destroy " + window_.label());
    window_.native_window_destroyed();
  }
  SessionWindow& session_window() { return window_; }
  std::optional<WindowPlacement> placement() override { return now; }
  void bring_to_front(const std::string& token) override { log_.add("to the front '" + token + "'"); }

  // Empty means that the platform cannot tell where the window is, in which case the session must
  // save no place.
  std::optional<WindowPlacement> now;  // where the window is, as the platform would see it

 private:
  Log& log_;
  SessionWindow& window_;
};

// A platform whose loop runs the posted work and then the test's steps, one
// per turn, until the session ends it.
class ScriptedPlatform : public WindowPlatform {
 public:
  ScriptedPlatform(Log& log, EngineState& engine, fs::path data_home)
      : log_(log), engine_(engine), data_home_(std::move(data_home)) {}

  // Taken from the front, one per turn, and only when no posted work is waiting. A step therefore
  // sees the posted effects of the step before it.
  std::deque<std::function<void()>> steps;
  std::function<void()> during_dialog;
  engine::Theme theme = engine::Theme::Light;
  // Not owned: the session destroys the windows, and the pointers stay behind. A test that starts
  // a second run clears the list first, so that index 0 is the new run's window.
  std::vector<StandInWindow*> windows;
  // Set by attach(). The session is a local of the fixture's run(), so steps may use this during a
  // run but nothing may after it.
  WindowSession* session = nullptr;
  bool loop_ended_by_quit = false;

  bridge::PagePlatform page_platform() const override { return bridge::PagePlatform::Linux; }
  // Runs the work on the spot, as the test has a single thread. post_to_ui_thread() queues
  // instead, and that work waits for a turn of the loop.
  PostToUiThread ui_thread_runner() override {
    return [](std::function<void()> work) { work(); };
  }
  void post_to_ui_thread(std::function<void()> work) override { posted_.push_back(std::move(work)); }
  Result<std::unique_ptr<engine::Engine>> make_engine() override {
    if (!engine_available) return Error{"the engine is missing"};
    return std::unique_ptr<engine::Engine>(std::make_unique<StandInEngine>(log_, engine_));
  }
  void show_missing_runtime_dialog() override {
    log_.add("dialog");
    // The callback acts as the user while the dialog is up. It runs before the queue is emptied,
    // so work posted by closing the window is done before the dialog returns.
    if (during_dialog) during_dialog();
    while (!posted_.empty()) run_posted();  // a modal loop dispatches too
  }
  std::optional<fs::path> data_home() override { return data_home_; }
  Result<engine::EnvironmentOptions> environment_options(const config::MainWindowSpec&) override {
    // The step's text depends on whether the data folder exists at this moment, so the expected
    // "environment (folder made)" proves that the session creates the folder before it asks for
    // the options.
    log_.add(fs::is_directory(data_home_ / "app.vorlena.test") ? "environment (folder made)" : "environment");
    return engine::EnvironmentOptions{};
  }
  engine::Theme system_theme() override { return theme; }
  void attach(WindowSession& attached) override { session = &attached; }
  Result<InstanceClaim> claim_instance(const std::string& name, const std::optional<fs::path>& folder) override {
    // Kept for the test to compare, since claims do not go into the step log; a forwarded start
    // can then be checked for an empty log.
    claims.push_back({name, folder});
    return claim;
  }
  std::vector<MonitorArea> monitors() override { return monitor_areas; }

  // What claim_instance() answers. By default this start is the first one; tests set Forwarded or
  // an Error to end the run early.
  Result<InstanceClaim> claim = InstanceClaim::First;
  std::vector<std::pair<std::string, std::optional<fs::path>>> claims;
  std::vector<MonitorArea> monitor_areas = {{0, 0, 1920, 1080, 1}};
  Result<std::unique_ptr<NativeWindow>> create_window(SessionWindow& window) override {
    auto native = std::make_unique<StandInWindow>(log_, window);
    windows.push_back(native.get());
    return std::unique_ptr<NativeWindow>(std::move(native));
  }
  void run_loop(const std::function<void()>& ready) override {
    quit_ = false;  // a test may run the session more than once; what the last one posted went with it
    posted_.clear();
    // Comes after the resets above, so a quit or work posted from within ready() still counts.
    ready();
    while (!quit_) {
      // Posted work goes before the next step, so that a close asked for in one step is carried
      // through before the following step looks at the result.
      if (!posted_.empty()) {
        run_posted();
      } else if (!steps.empty()) {
        auto step = std::move(steps.front());
        steps.pop_front();
        step();
      } else {
        // Returning here keeps a run that nobody ends from looping for ever, and the extra step
        // makes an exact comparison of the log fail.
        log_.add("loop idle");  // the test forgot to end the run
        return;
      }
    }
  }
  void quit_loop(LoopEnd) override { quit_ = true; }

  bool engine_available = true;

 private:
  void run_posted() {
    // Moved out and removed before it runs: the work may post more or enter the dialog's nested
    // loop, which would otherwise find the same item at the front again.
    auto work = std::move(posted_.front());
    posted_.pop_front();
    work();
  }

  Log& log_;
  EngineState& engine_;
  fs::path data_home_;
  std::deque<std::function<void()>> posted_;
  bool quit_ = false;
};

class WindowSessionTest : public ::testing::Test {
 protected:
  // A folder of its own for each test name and seed. Names of parameterized tests contain a slash,
  // as in "EndsTheRun.../NoRuntime", which would make nested folders if it were not replaced.
  static fs::path test_home() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    return fs::temp_directory_path() /
           ("desk-session-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name);
  }

  // Clears leftovers of an earlier run with the same name, then sets the least a run needs: an
  // identifier, which names the data folder under home_, and one window with an address.
  void SetUp() override {
    fs::remove_all(home_);
    fs::create_directories(home_);
    config_.settings.identifier = "app.vorlena.test";
    config_.settings.app.windows.resize(1);
    config_.settings.app.windows[0].url = config::WindowUrl::external("https://service.example/").value();
  }
  void TearDown() override { fs::remove_all(home_); }

  // Makes a new session for each call and destroys it on return, together with its windows. With a
  // null engine the session has to ask the platform for one. No value means an ordinary end,
  // otherwise the failure is returned.
  std::optional<RunFailure> run(std::unique_ptr<engine::Engine> engine = nullptr) {
    Launch launch{bridge::InvocationKey::generate().value(), "/* transport */", config_};
    launch.engine = std::move(engine);
    WindowSession session(std::move(launch), platform_);
    return session.run();
  }

  // Looked up at the time of the call, so steps written before the run find the window once it
  // exists. at() throws if there is none.
  StandInWindow& window(std::size_t i = 0) { return *platform_.windows.at(i); }

  fs::path home_ = test_home();
  config::BuiltInConfig config_;
  Log log_;
  EngineState engine_;
  // Must stay last: it takes references to log_ and engine_ and a copy of home_, and members are
  // initialized in the order of declaration.
  ScriptedPlatform platform_{log_, engine_, home_};
};

TEST_F(WindowSessionTest, WindowsAreMadeInOrderAndTheLastOneClosedEndsTheRun) {
  config_.settings.app.windows.resize(3);
  config_.settings.app.windows[1].label = "second";
  config_.settings.app.windows[1].url = config_.settings.app.windows[0].url;
  config_.settings.app.windows[2].label = "never";
  // A window with create off stays in the configuration but is not made at the start, so "never"
  // must not turn up in the log.
  config_.settings.app.windows[2].create = false;
  platform_.steps = {
      [&] { window(0).session_window().close_requested(); },
      [&] { log_.add("main is closed, second is open"); },
      [&] { window(1).session_window().close_requested(); },
  };
  EXPECT_EQ(run(), std::nullopt);
  // Closing drops the web view before the native window is destroyed. The first close leaves the
  // loop running for "second"; the second close ends it, which the missing "loop idle" confirms.
  EXPECT_THAT(log_.steps, ElementsAre("window main light", "environment (folder made)", "view", "navigate",  //
                                      "window second light", "environment (folder made)", "view", "navigate",
                                      "view gone", "destroy main", "window gone main", "main is closed, second is open",
                                      "view gone", "destroy second", "window gone second"));
}

struct FailureCase {
  const char* name;
  // Called before the run, so it can set switches at once or queue steps that bring the failure
  // about later.
  std::function<void(Log&, EngineState&, ScriptedPlatform&)> arrange;
  std::string message;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the object's
// bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class SessionFailureTest : public WindowSessionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SessionFailureTest, EndsTheRunWithItsTextAndTheWindowGoes) {
  GetParam().arrange(log_, engine_, platform_);
  const auto failed = run();
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->kind, RunFailure::Kind::Failed);
  EXPECT_EQ(failed->message, GetParam().message);
  // Matters for HandlerThrows, which queues that step behind the throwing one: a held failure has
  // to end the loop before another step runs.
  EXPECT_THAT(log_.steps, ::testing::Not(::testing::Contains("a step after the failure")));
  // NoEngine may end the run before a window exists. Only emptiness is asked, as the pointers
  // refer to windows that went with the session.
  if (!platform_.windows.empty()) {
    EXPECT_EQ(log_.steps.back(), "window gone main") << "the window goes with the failed run";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SessionFailureTest,
    ::testing::Values(
        FailureCase{"ViewCannotBeMade", [](Log&, EngineState& engine, ScriptedPlatform&) { engine.fail_view = true; },
                    "Failed to setup app: runtime error: failed to create webview: no controller"},
        FailureCase{"NoRuntime", [](Log&, EngineState& engine, ScriptedPlatform&) { engine.runtime = false; },
                    "Failed to setup app: runtime error: Could not find the webview runtime, make sure it is "
                    "installed"},
        FailureCase{"NoEngine",
                    [](Log&, EngineState&, ScriptedPlatform& platform) { platform.engine_available = false; },
                    "Failed to setup app: the engine is missing"},
        FailureCase{"ReplacementCannotBeMade",
                    [](Log&, EngineState& engine, ScriptedPlatform& platform) {
                      // The first view is made normally. The flag is set before the engine's
                      // report, so it is the replacement that fails, with the same text as a first
                      // view that fails.
                      platform.steps = {[&engine] {
                        engine.fail_view = true;
                        engine.views.at(0)->hooks.on_engine_closed();
                      }};
                    },
                    "Failed to setup app: runtime error: failed to create webview: no controller"},
        FailureCase{"HandlerThrows",
                    [](Log& log, EngineState&, ScriptedPlatform& platform) {
                      // guarded() has to catch the exception and keep its text: "boom" comes back
                      // from run() as "a handler failed: boom" instead of leaving the loop as an
                      // exception.
                      platform.steps = {
                          [&platform] { platform.session->guarded([] { throw std::runtime_error("boom"); }); },
                          [&log] { log.add("a step after the failure"); }};
                    },
                    "a handler failed: boom"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(WindowSessionTest, WindowClosedWhileTheDialogIsUpEndsTheRunNormally) {
  engine_.runtime = false;
  // A missing runtime alone fails the run, as the NoRuntime case shows. Closing the window during
  // the dialog turns that into an ordinary end, with no view ever made.
  platform_.during_dialog = [&] { window().session_window().close_requested(); };
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_THAT(log_.steps, ElementsAre("window main light", "environment (folder made)", "dialog", "destroy main",
                                      "window gone main"));
}

// The user closes a window while its web view is still being made (the
// engine then fails for want of its host): the other window runs on.
TEST_F(WindowSessionTest, WindowClosedWhileItsWebViewIsMadeIsNoFailure) {
  config_.settings.app.windows.resize(2);
  config_.settings.app.windows[1].label = "second";
  config_.settings.app.windows[1].url = config_.settings.app.windows[0].url;
  engine_.during_view = [&] {
    // The callback runs for the first window's view too, when only one window exists; returning
    // early lets that view be made as usual.
    if (platform_.windows.size() < 2) return;
    engine_.during_view = nullptr;
    window(1).session_window().close_requested();
    // Read right after this callback returns, so the session receives an error for a window that
    // is already closed and must not treat it as a failed run. The log shows no "view" for the
    // second window.
    engine_.fail_view = true;
  };
  platform_.steps = {[&] { log_.add("main still open"); }, [&] { window(0).session_window().close_requested(); }};
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_THAT(log_.steps, ElementsAre("window main light", "environment (folder made)", "view", "navigate",
                                      "window second light", "environment (folder made)", "destroy second",
                                      "window gone second", "main still open", "view gone", "destroy main",
                                      "window gone main"));
}

// The engine's browser process ended: the window gets a new web view (with
// its own host) in place of the one the engine closed, at its first address.
TEST_F(WindowSessionTest, WebViewTheEngineClosedIsReplaced) {
  platform_.steps = {
      [&] { engine_.views.at(0)->hooks.on_engine_closed(); },
      [&] { log_.add("replaced"); },
      [&] { window().session_window().close_requested(); },
  };
  EXPECT_EQ(run(), std::nullopt);
  // The old view and its host go before the environment is asked for again, and the new view is
  // navigated anew. The window itself is neither destroyed nor made again.
  EXPECT_THAT(log_.steps, ElementsAre("window main light", "environment (folder made)", "view", "navigate", "view gone",
                                      "host gone", "environment (folder made)", "view", "navigate", "replaced",
                                      "view gone", "destroy main", "window gone main"));
}

TEST_F(WindowSessionTest, PageClosingItsWebViewLeavesTheWindow) {
  platform_.steps = {
      [&] { engine_.views.at(0)->hooks.on_close(); },
      [&] { log_.add("window still there"); },
      [&] { window().session_window().close_requested(); },
  };
  EXPECT_EQ(run(), std::nullopt);
  // Unlike a view the engine closed, this one gets no successor. The later close of the window
  // finds no view, so "view gone" appears once.
  EXPECT_THAT(log_.steps, ElementsAre("window main light", "environment (folder made)", "view", "navigate", "view gone",
                                      "host gone", "window still there", "destroy main", "window gone main"));
}

// Both engines ask the session's hook before a top-level navigation: a file
// (one dropped where the engine's own drop handling took it) never takes the
// page's place, anything else goes ahead.
TEST_F(WindowSessionTest, WebViewsRefuseTopLevelNavigationToAFile) {
  platform_.steps = {
      [&] {
        const auto& allowed = engine_.views.at(0)->hooks.on_navigation;
        // Calling an empty std::function throws, so the hook's presence is checked first. A failed
        // ASSERT leaves this step only, and the next step still closes the window.
        ASSERT_TRUE(allowed);
        EXPECT_TRUE(allowed("https://example.org/elsewhere"));
        EXPECT_FALSE(allowed("file:///home/me/report.pdf"));
      },
      [&] { window().session_window().close_requested(); },
  };
  EXPECT_EQ(run(), std::nullopt);
}

TEST_F(WindowSessionTest, SystemThemeReachesWindowsThatFollowIt) {
  config_.settings.app.windows.resize(2);
  config_.settings.app.windows[1].label = "fixed";
  // A theme of its own exempts this window: after the change to dark, one title bar and one view
  // are told, not two.
  config_.settings.app.windows[1].theme = "light";
  config_.settings.app.windows[1].url = config_.settings.app.windows[0].url;
  platform_.steps = {
      [&] {
        platform_.theme = engine::Theme::Dark;
        platform_.session->system_theme_may_have_changed();
        // The session has to compare with the theme it last saw; a repeat without a change adds no
        // steps.
        platform_.session->system_theme_may_have_changed();  // no change the second time
      },
      [&] {
        log_.add("quit");
        platform_.session->quit();
      },
  };
  EXPECT_EQ(run(), std::nullopt);
  // Two windows at 4 steps each, 2 theme steps and "quit" make 11. What follows is cut off, and a
  // shorter log would be padded with empty strings and fail the comparison.
  log_.steps.resize(11);  // then the windows go, in no particular order
  EXPECT_THAT(log_.steps, ElementsAre("window main light", "environment (folder made)", "view", "navigate",
                                      "window fixed light", "environment (folder made)", "view", "navigate",
                                      "title bar dark", "view theme dark", "quit"));
}

TEST_F(WindowSessionTest, EngineFromTheLaunchReplacesThePlatformsOwn) {
  // make_engine() would now return an error, so a run that succeeds shows the session never needed
  // it.
  platform_.engine_available = false;
  platform_.steps = {[&] { platform_.session->quit(); }};
  EXPECT_EQ(run(std::make_unique<StandInEngine>(log_, engine_)), std::nullopt);
  EXPECT_EQ(engine_.views.size(), 1u);
}

TEST_F(WindowSessionTest, DataFolderThatCannotBeMadeStopsBeforeAnyWindow) {
  // An ordinary file takes the path the data folder needs, so creating the folder fails.
  std::ofstream(home_ / "app.vorlena.test") << "a file";
  const auto failed = run();
  ASSERT_TRUE(failed.has_value());
  EXPECT_THAT(failed->message, HasSubstr("Failed to setup app: could not create the data folder"));
  EXPECT_TRUE(platform_.windows.empty());
}

TEST_F(WindowSessionTest, StartThatFindsTheDataFolderTakenForwardsAndMakesNothing) {
  platform_.claim = InstanceClaim::Forwarded;
  EXPECT_EQ(run(), std::nullopt) << "an ordinary end";
  ASSERT_EQ(platform_.claims.size(), 1u);
  // The claim is made with the data folder inside home_, not with home_ itself, and with the name
  // instance_name() derives from the same identifier and folder.
  EXPECT_EQ(platform_.claims[0].first, instance_name("app.vorlena.test", home_ / "app.vorlena.test"));
  EXPECT_EQ(platform_.claims[0].second, home_ / "app.vorlena.test");
  EXPECT_TRUE(log_.steps.empty()) << "no engine, no window";
  // The claim therefore has to come before the folder is created, as a forwarded start returns
  // without making it.
  EXPECT_FALSE(fs::exists(home_ / "app.vorlena.test")) << "the data folder is not touched";
}

TEST_F(WindowSessionTest, ClaimThatFailsEndsTheStartBeforeTheEngine) {
  platform_.claim = Error{"could not lock x.lock: Permission denied"};
  const auto failed = run();
  ASSERT_TRUE(failed.has_value());
  // The claim's own text is passed on behind the setup prefix, and the empty log below shows that
  // neither a window nor a view was made.
  EXPECT_EQ(failed->message, "Failed to setup app: could not lock x.lock: Permission denied");
  EXPECT_TRUE(log_.steps.empty());
}

TEST_F(WindowSessionTest, LaterStartBringsTheMainWindowToTheFront) {
  config_.settings.app.windows.resize(2);
  config_.settings.app.windows[1].label = "second";
  config_.settings.app.windows[1].url = config_.settings.app.windows[0].url;
  std::vector<bool> taken;
  platform_.steps = {
      [&] { taken.push_back(platform_.session->bring_to_front("_TIME42")); },
      [&] { window(0).session_window().close_requested(); },
      [&] { taken.push_back(platform_.session->bring_to_front("")); },  // the main window is gone: the next one comes
      [&] {
        // Closing the last window and asking again happen in one step, before the loop can turn,
        // so the answer must already be false while the session is still shutting down.
        window(1).session_window().close_requested();
        // The run is ending: the later start must not take this for an answer.
        taken.push_back(platform_.session->bring_to_front(""));
      },
  };
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_THAT(log_.steps, ::testing::IsSupersetOf({"to the front '_TIME42'", "to the front ''"}));
  // The superset check allows repeats, so the counts pin each request to one window. The third
  // request has an empty token too, and a count of 1 shows that it reached no window.
  EXPECT_EQ(std::count(log_.steps.begin(), log_.steps.end(), "to the front '_TIME42'"), 1);
  EXPECT_EQ(std::count(log_.steps.begin(), log_.steps.end(), "to the front ''"), 1);
  EXPECT_THAT(taken, ElementsAre(true, true, false));
}

// The main window's place: kept in the data folder when it closes, and taken
// back at the next start when a connected monitor still shows it.
class WindowPlaceTest : public WindowSessionTest {
 protected:
  fs::path state_file() const { return home_ / "app.vorlena.test" / "window-state.json"; }

  // One start whose window is at `now` when the user closes it.
  void run_and_close_at(std::optional<WindowPlacement> now) {
    // Pointers from an earlier run refer to destroyed windows, and window() would return the first
    // of them.
    platform_.windows.clear();
    platform_.steps = {[&, now] {
      window().now = now;
      window().session_window().close_requested();
    }};
    opened_with = std::nullopt;
    EXPECT_EQ(run(), std::nullopt);
  }

  void SetUp() override {
    // Has to run first: it resizes the window list to one, and the lines below write to entry 0.
    WindowSessionTest::SetUp();
    config_.settings.app.windows[0].min_width = 900;
    config_.settings.app.windows[0].min_height = 600;
  }

  std::optional<WindowPlacement> opened_with;
};

TEST_F(WindowPlaceTest, ClosedWindowsPlaceIsTakenBackAtTheNextStart) {
  run_and_close_at(WindowPlacement{200, 150, 1000, 700, true});
  ASSERT_TRUE(fs::exists(state_file()));
  platform_.steps = {[&] {
    // Read while the window exists and copied into the fixture, since the session and its windows
    // are gone when run() returns.
    opened_with = window().session_window().restored_placement();
    platform_.session->quit();
  }};
  platform_.windows.clear();
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(opened_with, (WindowPlacement{200, 150, 1000, 700, true}));
}

TEST_F(WindowPlaceTest, QuitRequestKeepsThePlaceAsACloseDoes) {
  platform_.steps = {[&] {
    window().now = WindowPlacement{10, 20, 1100, 750, false};
    platform_.session->quit();
  }};
  EXPECT_EQ(run(), std::nullopt);
  auto saved = read_window_state(state_file());
  // Two layers are checked before the double dereference: whether reading worked, and whether a
  // place was found.
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ(**saved, (WindowPlacement{10, 20, 1100, 750, false}));
}

TEST_F(WindowPlaceTest, WhatTheStartOpensWith) {
  struct Case {
    const char* name;
    std::string file;  // empty: no file
    std::vector<MonitorArea> monitors;
    std::optional<WindowPlacement> opened;
  };
  const std::vector<MonitorArea> one = {{0, 0, 1920, 1080, 1}};
  // The single monitor spans x from 0 to 1920. A window at x = 2500, 1000 wide, covers 2500 to
  // 3500 and lies outside it, so its place is ignored; a second monitor from 1920 to 3840 shows it
  // again. The 400 by 300 window keeps its position and grows to the minimum of 900 by 600. A file
  // that does not parse counts as no file and does not fail the start.
  const Case cases[] = {
      {"a first start", "", one, std::nullopt},
      {"still on screen", R"({"x":100,"y":50,"width":1000,"height":700,"maximized":false})", one,
       WindowPlacement{100, 50, 1000, 700, false}},
      {"on a monitor that is gone", R"({"x":2500,"y":50,"width":1000,"height":700,"maximized":true})", one,
       std::nullopt},
      {"on that monitor, connected again", R"({"x":2500,"y":50,"width":1000,"height":700,"maximized":true})",
       {{0, 0, 1920, 1080, 1}, {1920, 0, 1920, 1080, 1}}, WindowPlacement{2500, 50, 1000, 700, true}},
      {"smaller than the minimum", R"({"x":100,"y":50,"width":400,"height":300,"maximized":false})", one,
       WindowPlacement{100, 50, 900, 600, false}},
      {"a bad file", R"({"x":)", one, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the file of the previous case, so that "a first start" and the cases after it begin
    // from what they state.
    fs::remove_all(home_ / "app.vorlena.test");
    if (!c.file.empty()) {
      fs::create_directories(home_ / "app.vorlena.test");
      std::ofstream(state_file()) << c.file;
    }
    platform_.monitor_areas = c.monitors;
    platform_.windows.clear();
    std::optional<WindowPlacement> opened;
    platform_.steps = {[&] {
      opened = window().session_window().restored_placement();
      platform_.session->quit();
    }};
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(opened, c.opened);
  }
}

TEST_F(WindowPlaceTest, NothingIsWrittenWhenThePlatformCannotTellOrTheRunFails) {
  run_and_close_at(std::nullopt);
  EXPECT_FALSE(fs::exists(state_file()));
  engine_.runtime = false;
  platform_.windows.clear();
  // Gives the window a place before the run fails, so the missing file is down to the failure and
  // not to an unknown position as in the first half.
  platform_.during_dialog = [&] { window().now = WindowPlacement{1, 2, 1000, 700, false}; };
  EXPECT_TRUE(run().has_value());
  EXPECT_FALSE(fs::exists(state_file())) << "a failed start keeps no place";
}

}  // namespace
}  // namespace vorlena::app
