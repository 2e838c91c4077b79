#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/services.h"

namespace vorlena::app {
namespace {

class ScriptLog : public engine::WebView {
 public:
  void add_document_script(const std::string&) override {}
  void navigate(const std::string&) override {}
  void evaluate_script(const std::string& script) override { scripts.push_back(script); }
  std::string url() const override { return {}; }
  void set_preferred_color_scheme(engine::Theme) override {}
  void detach() override {}
  std::vector<std::string> scripts;
};

// A handle whose runner only queues (a task posted from another thread), and
// whose thread check answers `on_ui_thread`.
struct Fixture {
  explicit Fixture(bool ui_thread) : on_ui_thread(ui_thread) {
    handle = std::make_shared<PostingWebViewHandle>(
        "main", std::weak_ptr<engine::Window>(), [this](std::function<void()> task) { queued.push_back(task); },
        [this] { return on_ui_thread; });
    handle->attach(view);
  }
  void run_queued() {
    for (auto& task : std::exchange(queued, {})) task();
  }
  bool on_ui_thread;
  std::shared_ptr<ScriptLog> view = std::make_shared<ScriptLog>();
  std::vector<std::function<void()>> queued;
  std::shared_ptr<PostingWebViewHandle> handle;
};

// From the UI thread a script reaches the engine at once, and still only in
// the document it was meant for; from another thread it waits for its task,
// whose document check is made when it runs.
TEST(PostingWebViewHandle, EvaluatesAtOnceOnlyOnTheUiThreadAndOnlyInItsDocument) {
  Fixture ui(true);
  const auto document = ui.handle->document();
  ui.handle->evaluate_script_in(document, "first");
  ui.handle->evaluate_script("any document");
  EXPECT_TRUE(ui.queued.empty());
  EXPECT_EQ(ui.view->scripts, (std::vector<std::string>{"first", "any document"}));
  ui.handle->new_document();
  ui.handle->evaluate_script_in(document, "for the old document");
  EXPECT_EQ(ui.view->scripts.size(), 2u);

  Fixture other(false);
  const auto before = other.handle->document();
  other.handle->evaluate_script_in(before, "kept");
  other.handle->evaluate_script_in(before, "dropped");
  EXPECT_TRUE(other.view->scripts.empty());
  ASSERT_EQ(other.queued.size(), 2u);
  other.queued[0]();
  other.handle->new_document();
  other.queued[1]();
  EXPECT_EQ(other.view->scripts, (std::vector<std::string>{"kept"}));
}

// Without a thread check every script goes through the runner, and a script
// for a view that is gone is dropped.
TEST(PostingWebViewHandle, WithoutACheckEverythingGoesThroughTheRunnerAndAGoneViewGetsNothing) {
  std::vector<std::function<void()>> queued;
  auto handle = std::make_shared<PostingWebViewHandle>(
      "main", std::weak_ptr<engine::Window>(), [&](std::function<void()> task) { queued.push_back(task); });
  auto view = std::make_shared<ScriptLog>();
  handle->attach(view);
  handle->evaluate_script("queued");
  EXPECT_TRUE(view->scripts.empty());
  ASSERT_EQ(queued.size(), 1u);
  queued[0]();
  EXPECT_EQ(view->scripts, (std::vector<std::string>{"queued"}));

  Fixture ui(true);
  ui.view.reset();
  ui.handle->evaluate_script("to nobody");
  EXPECT_TRUE(ui.queued.empty());
}

}  // namespace
}  // namespace vorlena::app
