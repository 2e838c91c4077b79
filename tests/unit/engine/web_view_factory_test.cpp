// Making a web view through the engine interface, with a stand-in engine.
#include "engine/web_view_factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace vorlena::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Records what the shell asks of the engine, in order.
struct EngineLog {
  // Each fake step appends one word or phrase here, so a test can compare the whole order in one
  // expectation.
  std::vector<std::string> steps;
  int environments = 0;
  bool fail_environment = false;
  bool fail_view = false;
  bool fail_scripts = false;
  // Runs while the engine creates an environment (the engine pumps the
  // thread's messages then, and they reach the shell).
  std::function<void()> during_creation;
  // One flag per environment made, in order: set, the engine has closed it.
  std::vector<std::shared_ptr<bool>> closed;
};

// Logs the calls whose order matters and answers the rest with empty results. It holds only a
// reference to the log, so the log must outlive the view.
class FakeView : public WebView {
 public:
  explicit FakeView(EngineLog& log) : log_(log) {}
  void add_document_script(const std::string& source) override { log_.steps.push_back("script " + source); }
  Result<void> wait_for_document_scripts() override {
    // A refusal returns before the step is logged, so "scripts ready" in the log means the wait
    // succeeded.
    if (log_.fail_scripts) return Error{"script refused"};
    log_.steps.push_back("scripts ready");
    return {};
  }
  void navigate(const std::string& url) override { log_.steps.push_back("navigate " + url); }
  void evaluate_script(const std::string&) override {}
  std::string url() const override { return {}; }
  void set_preferred_color_scheme(Theme) override {}
  void detach() override {}

 private:
  EngineLog& log_;
};

// An environment whose closed state the test controls from outside. The flag is shared with
// EngineLog::closed: setting it there makes closed() return true here, and replacing the log with
// a fresh one leaves this copy of the pointer valid.
class FakeEnvironment : public EngineEnvironment {
 public:
  FakeEnvironment(EngineLog& log, std::shared_ptr<bool> closed) : log_(log), closed_(std::move(closed)) {}
  Result<std::unique_ptr<WebView>> create_view(NativeParent, const WebViewSettings&, WebViewHooks) override {
    // Checked before logging: a failed view leaves no "view" step.
    if (log_.fail_view) return Error{"no controller"};
    log_.steps.push_back("view");
    return std::unique_ptr<WebView>(std::make_unique<FakeView>(log_));
  }
  bool closed() const override { return *closed_; }

 private:
  EngineLog& log_;
  std::shared_ptr<bool> closed_;
};

// Makes FakeEnvironment objects, and fails or calls back as the log says. The switches are read at
// each call, so a test can change them between two creations with the same engine.
class FakeEngine : public Engine {
 public:
  explicit FakeEngine(EngineLog& log) : log_(log) {}
  bool runtime_present() override { return true; }
  Result<std::shared_ptr<EngineEnvironment>> create_environment(const EnvironmentOptions&) override {
    // Called before the environment is counted or handed back, so the callback sees the pool as it
    // is while the creation is still under way.
    if (log_.during_creation) log_.during_creation();
    if (log_.fail_environment) return Error{"access denied"};
    ++log_.environments;
    log_.steps.push_back("environment");
    // The flag goes in before the environment is built from closed.back(), so closed.at(0) belongs
    // to the first environment made since the log was last reset.
    log_.closed.push_back(std::make_shared<bool>(false));
    return std::shared_ptr<EngineEnvironment>(std::make_shared<FakeEnvironment>(log_, log_.closed.back()));
  }

 private:
  EngineLog& log_;
};

// Gives each test a log, an engine writing to it and a pool on that engine. Tests build their own
// WebViewFactory, since the runtime flag and the dialog callback are constructor arguments.
class EngineViewFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture do not share files. Leftovers
    // are removed but the folder is not made again: creating it is part of what the factory is
    // tested for.
    root_ = fs::temp_directory_path() /
            ("desk-factory-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The label names the user of the environment and is what release() must be given later. Three
  // distinct scripts make a wrong order visible in the log.
  WebViewPlan plan(const std::string& label, fs::path folder) {
    WebViewPlan p;
    p.label = label;
    p.environment.data_folder = std::move(folder);
    p.scripts = {"one", "two", "three"};
    p.url = "https://app.example/login";
    return p;
  }

  fs::path root_;
  EngineLog log_;
  // Declaration order matters: the engine keeps a reference to log_ and the pool is built on
  // engine_, so each must be constructed before, and destroyed after, the one that uses it.
  FakeEngine engine_{log_};
  EnvironmentPool contexts_{engine_};
};

TEST_F(EngineViewFactoryTest, InstallsScriptsInOrderBeforeTheFirstNavigation) {
  WebViewFactory factory(contexts_, true, [] { FAIL() << "no dialog with a runtime"; });
  // Neither "a" nor "b" exists yet, so this also covers making the parents of the data folder.
  auto view = factory.create(nullptr, plan("main", root_ / "a" / "b" / "com.example.desktop"), {});
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_THAT(log_.steps, ElementsAre("environment", "view", "script one", "script two", "script three",
                                      "scripts ready", "navigate https://app.example/login"));
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b" / "com.example.desktop"));
}

// The host window of a web view is made only once the engine can fill it: after
// the runtime check (and its dialog) and the environment, right before the view.
TEST_F(EngineViewFactoryTest, HostWindowComesAfterTheRuntimeCheckAndTheEnvironment) {
  struct Case {
    const char* name;
    // Passed to the factory's constructor. The fake engine's own runtime_present() returns true in
    // each case and plays no part in the choice.
    bool runtime;
    bool fail_environment;
    bool fail_host;
    std::vector<std::string> steps;
    std::string error;  // empty: the view is made
  };
  const Case cases[] = {
      {"engine present",
       true,
       false,
       false,
       {"environment", "host", "view", "script one", "script two", "script three", "scripts ready",
        "navigate https://app.example/login"},
       ""},
      {"no runtime",
       false,
       false,
       false,
       {"dialog"},
       "runtime error: Could not find the webview runtime, make sure it is installed"},
      {"environment fails", true, true, false, {}, "runtime error: failed to create webview: access denied"},
      {"host fails",
       true,
       false,
       true,
       {"environment", "host"},
       "runtime error: failed to create webview: no host window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine refers to log_ itself, so assigning a fresh value clears steps, counters and
    // switches for it too. The failure switch has to be set after this.
    log_ = EngineLog{};
    log_.fail_environment = c.fail_environment;
    WebViewFactory factory(contexts_, c.runtime, [&] { log_.steps.push_back("dialog"); });
    // The return type is spelled out because the two returns, an Error and a NativeParent, would
    // not deduce to one type.
    auto make_host = [&]() -> Result<NativeParent> {
      log_.steps.push_back("host");
      if (c.fail_host) return Error{"no host window"};
      return NativeParent{};
    };
    auto view = factory.create(make_host, plan("main", root_ / "data"), {});
    EXPECT_EQ(log_.steps, c.steps);
    if (c.error.empty()) {
      EXPECT_TRUE(view) << view.error().message;
      // The pool outlives the loop's factories. Without this release the next cases would find an
      // environment for the same folder, and "environment fails" would not reach the engine at
      // all.
      contexts_.release(root_ / "data", "main");
    } else {
      ASSERT_FALSE(view);
      EXPECT_EQ(view.error().message, c.error);
    }
    EXPECT_EQ(contexts_.size(), 0u) << "no context outlives a failed web view";
  }
}

// Fixes the order folder, dialog, error when the runtime is absent. The folder is checked inside
// the callback, because a check after create() could not tell which came first.
TEST_F(EngineViewFactoryTest, MissingRuntimeShowsTheDialogOnceAfterMakingTheFolder) {
  int dialogs = 0;
  WebViewFactory factory(contexts_, false, [&] {
    ++dialogs;
    EXPECT_TRUE(fs::is_directory(root_ / "data")) << "the folder exists before the dialog";
  });
  auto view = factory.create(nullptr, plan("main", root_ / "data"), {});
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().message, "runtime error: Could not find the webview runtime, make sure it is installed");
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(log_.environments, 0);
  EXPECT_TRUE(fs::is_empty(root_ / "data"));
}

// The runtime is absent here too, yet no dialog appears: a folder that cannot be made ends
// create() before the runtime check.
TEST_F(EngineViewFactoryTest, FolderThatCannotBeCreatedFailsBeforeTheEngine) {
  // SetUp() leaves root_ missing, and an ofstream does not create parent folders.
  fs::create_directories(root_);
  std::ofstream(root_ / "file") << "in the way";
  int dialogs = 0;
  WebViewFactory factory(contexts_, false, [&] { ++dialogs; });
  // "file" is a regular file, so no folder "data" can be made below it.
  auto view = factory.create(nullptr, plan("main", root_ / "file" / "data"), {});
  ASSERT_FALSE(view);
  EXPECT_THAT(view.error().message,
              ::testing::StartsWith("could not create the data folder " + (root_ / "file" / "data").string() + ": "));
  EXPECT_EQ(dialogs, 0);
}

// Three failures, each one step further: the environment, the view, the scripts. They share a
// pool, a label and a folder, so a context left behind by one would show up in the next.
TEST_F(EngineViewFactoryTest, EngineFailuresAreRuntimeErrors) {
  WebViewFactory factory(contexts_, true, {});
  log_.fail_environment = true;
  auto no_environment = factory.create(nullptr, plan("main", root_ / "d"), {});
  ASSERT_FALSE(no_environment);
  EXPECT_EQ(no_environment.error().message, "runtime error: failed to create webview: access denied");

  // The environment now succeeds, so the pool does hold a context when the view fails, and
  // create() has to give it back.
  log_.fail_environment = false;
  log_.fail_view = true;
  auto no_view = factory.create(nullptr, plan("main", root_ / "d"), {});
  ASSERT_FALSE(no_view);
  EXPECT_EQ(no_view.error().message, "runtime error: failed to create webview: no controller");
  EXPECT_EQ(contexts_.size(), 0u) << "a context without a web view is released";

  // A script the engine could not register ends it before the first page.
  log_ = EngineLog{};
  log_.fail_scripts = true;
  auto no_scripts = factory.create(nullptr, plan("main", root_ / "d"), {});
  ASSERT_FALSE(no_scripts);
  EXPECT_EQ(no_scripts.error().message, "runtime error: failed to create webview: script refused");
  EXPECT_THAT(log_.steps, ::testing::Not(::testing::Contains(::testing::StartsWith("navigate"))));
  EXPECT_EQ(contexts_.size(), 0u);
}

// The engine runs the thread's messages while it makes an environment;
// closing another window then releases that window's environment.
TEST_F(EngineViewFactoryTest, ThePoolIsFreeWhileTheEngineCreatesAnEnvironment) {
  WebViewFactory factory(contexts_, true, {});
  // The returned view is dropped at once, but the pool goes on counting "a" until release() is
  // called with its folder and label.
  ASSERT_TRUE(factory.create(nullptr, plan("a", root_ / "one"), {}));
  // Runs inside the create() for "b". The size goes from 1 to 0 here, since "two" is not entered
  // until the engine has returned, and is 1 again afterwards.
  log_.during_creation = [&] {
    contexts_.release(root_ / "one", "a");
    EXPECT_EQ(contexts_.size(), 0u);
  };
  ASSERT_TRUE(factory.create(nullptr, plan("b", root_ / "two"), {}));
  EXPECT_EQ(contexts_.size(), 1u);

  // An acquire for the same folder meanwhile: the first to finish is kept.
  log_.during_creation = [&] {
    log_.during_creation = nullptr;
    ASSERT_TRUE(contexts_.acquire(plan("c", root_ / "three").environment, "c"));
  };
  // The acquire for "d" is still waiting on the engine when the callback acquires the same folder
  // for "c" and finishes first. "d" then joins that entry, so the pool holds "two" and "three" and
  // not a third context.
  ASSERT_TRUE(contexts_.acquire(plan("d", root_ / "three").environment, "d"));
  EXPECT_EQ(contexts_.size(), 2u);
  contexts_.release(root_ / "three", "c");
  EXPECT_EQ(contexts_.size(), 2u) << "d uses the one c made";
}

// Once the engine has closed an environment (its browser process ended), the
// next web view of the folder gets a new one, and the windows still on the
// old one are users of the new one.
TEST_F(EngineViewFactoryTest, AClosedEnvironmentIsReplacedForItsFolder) {
  auto a = contexts_.acquire(plan("a", root_ / "one").environment, "a");
  auto b = contexts_.acquire(plan("b", root_ / "one").environment, "b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  *log_.closed.at(0) = true;

  // "b" is still a user, so the folder's entry stays in the pool with its closed environment. The
  // acquire that follows must notice this and ask the engine again.
  contexts_.release(root_ / "one", "a");
  auto again = contexts_.acquire(plan("a", root_ / "one").environment, "a");
  ASSERT_TRUE(again);
  EXPECT_EQ(log_.environments, 2);
  // The pointer in a keeps the old environment alive, so the new one cannot have the same address
  // by chance.
  EXPECT_NE(again->get(), a->get());
  // "b" got its environment before the replacement, yet its release must count against the new
  // entry. "a" still uses that entry, so the next acquire finds it and the engine's count stays at
  // 2.
  contexts_.release(root_ / "one", "b");
  auto b_again = contexts_.acquire(plan("b", root_ / "one").environment, "b");
  ASSERT_TRUE(b_again);
  EXPECT_EQ(b_again->get(), again->get()) << "one environment per folder again";
  EXPECT_EQ(log_.environments, 2);
}

// Three views in two folders make two environments. An entry goes with its last user: releasing
// "a" leaves "b" on "one", and releasing "b" takes the size from 2 to 1.
TEST_F(EngineViewFactoryTest, OneEnvironmentPerDataFolder) {
  WebViewFactory factory(contexts_, true, {});
  auto a = factory.create(nullptr, plan("a", root_ / "one"), {});
  auto b = factory.create(nullptr, plan("b", root_ / "one"), {});
  auto c = factory.create(nullptr, plan("c", root_ / "two"), {});
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(log_.environments, 2);
  EXPECT_EQ(contexts_.size(), 2u);

  contexts_.release(root_ / "one", "a");
  EXPECT_EQ(contexts_.size(), 2u) << "b still uses the first context";
  contexts_.release(root_ / "one", "b");
  EXPECT_EQ(contexts_.size(), 1u);
}

TEST_F(EngineViewFactoryTest, AutomationKeepsContextsForTheProcess) {
  // With the second argument true, releasing the last user keeps the entry, where the fixture's
  // pool would drop to 0.
  EnvironmentPool kept(engine_, webview_automation_enabled("true"));
  WebViewFactory factory(kept, true, {});
  ASSERT_TRUE(factory.create(nullptr, plan("a", root_ / "one"), {}));
  kept.release(root_ / "one", "a");
  EXPECT_EQ(kept.size(), 1u);
}

// Another case, a trailing space, "1", an empty text and a null pointer all count as off.
TEST(WebviewAutomation, OnlyTheExactTextCounts) {
  struct Case {
    const char* value;
    bool enabled;
  };
  for (const Case& c : {Case{"true", true}, Case{nullptr, false}, Case{"TRUE", false}, Case{"true ", false},
                        Case{"1", false}, Case{"", false}}) {
    EXPECT_EQ(webview_automation_enabled(c.value), c.enabled) << (c.value ? c.value : "(unset)");
  }
}

// A configured folder takes the place of the identifier. Joining an absolute path with operator/
// drops the base, which is why "/srv/x" comes out unchanged. Without a base or a configured folder
// there is no answer.
TEST(EngineDataFolder, JoinsTheIdentifierOrTheConfiguredFolderOntoTheBase) {
  const fs::path base = "/home/u/.local/share";
  EXPECT_EQ(engine_data_folder(base, "com.vorlena.desktop", std::nullopt), base / "com.vorlena.desktop");
  EXPECT_EQ(engine_data_folder(base, "id", fs::path("profiles/x")), base / "profiles/x");
  EXPECT_EQ(engine_data_folder(base, "id", fs::path("/srv/x")), fs::path("/srv/x"));
  EXPECT_EQ(engine_data_folder(std::nullopt, "id", std::nullopt), std::nullopt);
}

TEST(EngineDataFolder, IsCreatedPrivateAndTightenedWhenOthersCouldReadIt) {
  // (folder made beforehand with this mode, or none: made by the call)
  struct Case {
    const char* name;
    std::optional<fs::perms> before;
  };
  const Case cases[] = {
      {"new, with new parents", std::nullopt},
      {"readable by all", fs::perms(0755)},
      {"writable by all", fs::perms(0777)},
      {"group bits only", fs::perms(0750)},
      {"already private", fs::perms(0700)},
  };
  const fs::path root = fs::temp_directory_path() / ("desk-data-folder-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name is a folder of its own, so no case sees the modes or files of another.
    const fs::path folder = root / c.name / "parent" / "com.vorlena.desktop";
    if (c.before) {
      fs::create_directories(folder);
      // create_directories() is subject to the process's umask, so the mode is set explicitly to
      // be exactly the one in the table.
      fs::permissions(folder, *c.before, fs::perm_options::replace);
      std::ofstream(folder / "cookies.sqlite") << "kept";
    }
    ASSERT_TRUE(create_data_folder(folder).ok());
    // The mask includes the set-id and sticky bits, so the mode must be 0700 with none of those
    // set.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms(0700));
    if (c.before) {
      EXPECT_TRUE(fs::exists(folder / "cookies.sqlite")) << "what it holds stays";
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace vorlena::engine
