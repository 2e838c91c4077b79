// The core's threaded paths driven from several threads at once. Built on its
// own under ThreadSanitizer (the `tsan` preset), where any data race fails the
// run; in the other builds it checks the same outcomes without the detector.
#include <atomic>
#include <barrier>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "authority/authority.h"
#include "bridge/channels.h"
#include "bridge/page_bridge.h"
#include "../unit/support/recording_web_view_handle.h"

namespace vorlena::bridge {
namespace {

using nlohmann::json;

// Runs the page bridge, the channel-data queue, the channels and the authority from several
// threads and checks totals that hold however the threads interleave. Two helpers build the calls,
// one per transport, and the bridge and channel tests count the scripts that reach a recording web
// view. Workers ties threads to scopes, so leaving a block joins its threads. The totals are
// compared after those joins, and threads that feed others must end first.
constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr int kThreads = 4;

// A window whose label another thread may change, guarded by the window lock.
class RenamableWindow final : public engine::Window {
 public:
  explicit RenamableWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override {
    std::lock_guard lock(mutex_);
    return label_;
  }
  void rename(std::string label) {
    std::lock_guard lock(mutex_);
    label_ = std::move(label);
  }

 private:
  mutable std::mutex mutex_;
  std::string label_;
};

using SharedWebview = testing::RecordingWebViewHandle;

// Joins every thread it started when the test ends, whatever the outcome.
class Workers {
 public:
  // A std::thread destroyed while still joinable terminates the program, so the destructor joins.
  // After an explicit join() the list is empty and this does nothing.
  ~Workers() { join(); }
  template <class F>
  void start(F&& body) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::forward<F>(body));
  }
  void join() {
    std::vector<std::thread> threads;
    {
      // Swaps the list out under the lock and joins without it, so a thread being joined can still
      // call start() without a deadlock. A thread added after the swap waits for the next join().
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// Success and error callbacks are neighbouring numbers: callback 6 gives the headers 6 and 7. The
// tests pass even numbers, so the pairs never overlap.
engine::SchemeRequest ipc_call(std::string command_key, std::uint32_t callback, std::string body = "{}") {
  return engine::SchemeRequest{"POST",
                               "ipc://localhost/" + std::move(command_key),
                               {{"Content-Type", "application/json"},
                                {"Desk-Invoke-Key", std::string(kKey)},
                                {"Origin", "desk://localhost"},
                                {"Desk-Callback", std::to_string(callback)},
                                {"Desk-Error", std::to_string(callback + 1)}},
                               engine::Bytes(body.begin(), body.end())};
}

std::string posted_call(std::uint32_t callback, std::string_view key = kKey) {
  return json{{"cmd", "echo"},
              {"callback", callback},
              {"error", callback + 1},
              {"payload", {{"n", callback}}},
              {"options", json::object()},
              {"__DESK_INVOKE_KEY__", key}}
      .dump();
}

TEST(ThreadedPaths, RepliesWrittenFromOtherThreadsReachBothTransportsOnce) {
  // Declared before the bridge, whose handler starts threads in it, so that it outlives the
  // bridge.
  Workers repliers;
  std::atomic<int> log_lines{0};
  PageBridge core(
      std::string(kKey),
      [&](std::shared_ptr<engine::WebViewHandle>, InvocationRequest call, Responder respond) {
        // Every reply comes from a thread of its own, some of them large
        // enough to go through the channel-data queue.
        repliers.start([call = std::move(call), respond = std::move(respond)] {
          // Callbacks are even, so callback / 2 is the call's number and every third call gets a
          // large reply: callback 6 is call 3, and 3 % 3 is 0.
          const bool large = call.callback / 2 % 3 == 0;
          respond(ReplyJson{large ? "[\"" + std::string(9000, 'x') + "\"]" : std::to_string(call.callback)});
        });
      },
      [&](std::string_view) { ++log_lines; });

  auto webview = std::make_shared<SharedWebview>();
  constexpr std::uint32_t kCallsPerThread = 200;
  std::atomic<int> scheme_answers{0};
  // Releases the callers together. It waits for kThreads arrivals, so starting fewer callers would
  // leave them blocked for ever.
  std::barrier start(kThreads);
  {
    Workers callers;
    for (int t = 0; t < kThreads; ++t) {
      callers.start([&, t] {
        start.arrive_and_wait();
        for (std::uint32_t i = 0; i < kCallsPerThread; ++i) {
          // Unique across the threads and even, which leaves the odd number for the error
          // callback: t = 1, i = 3 gives (200 + 3) * 2 = 406, with 407 for errors.
          const std::uint32_t callback = (t * kCallsPerThread + i) * 2;
          if (i % 2 == 0) {
            const auto delivery =
                core.handle_ipc_request(ipc_call("echo", callback), webview, [&](engine::SchemeResponse response) {
                  EXPECT_EQ(response.status, 200);
                  ++scheme_answers;
                });
            EXPECT_EQ(delivery, Delivery::WillReply);
          } else {
            // i % 10 == 1 implies an odd i, so wrong keys occur on this path alone: i = 1, 11, ...
            // 191, which is 20 per thread.
            core.handle_posted_message(posted_call(callback, i % 10 == 1 ? "wrong" : kKey), "desk://localhost/",
                                       webview);
          }
        }
      });
    }
  }
  // The callers are joined by now and make no more calls; this waits for replies still being
  // written, without which the counts below could be short.
  repliers.join();

  // 4 threads * 200 calls / 2 gives 400 posted calls, of which 4 * 20 = 80 have the wrong key.
  // Those must add 80 log lines and no script, leaving 320 scripts.
  const int posted = kThreads * kCallsPerThread / 2;
  const int wrong_key = kThreads * (kCallsPerThread / 10);
  EXPECT_EQ(scheme_answers.load(), kThreads * static_cast<int>(kCallsPerThread) / 2);
  EXPECT_EQ(log_lines.load(), wrong_key);
  EXPECT_EQ(static_cast<int>(webview->scripts().size()), posted - wrong_key);
}

// Two pushers and two takers share one queue. Both takers walk the whole list of ids, so each id
// is offered to take() twice and must succeed once: 2 * 2000 = 4000 bodies.
TEST(ThreadedPaths, ChannelDataQueueHandsEveryBodyOutOnceUnderConcurrentPushAndTake) {
  ChannelDataQueue queue;
  constexpr int kPushes = 2000;
  std::mutex ids_mutex;
  std::vector<std::uint32_t> ids;
  std::atomic<int> taken{0};
  std::atomic<bool> pushing{true};
  {
    Workers workers;
    for (int t = 0; t < kThreads / 2; ++t) {
      workers.start([&, t] {
        for (int i = 0; i < kPushes; ++i) {
          const auto id = queue.push(ReplyJson{std::to_string(t * kPushes + i)});
          // The id is listed after push() has returned, so a taker never asks for a body that is
          // still on its way in.
          std::lock_guard lock(ids_mutex);
          ids.push_back(id);
        }
      });
    }
    for (int t = 0; t < kThreads / 2; ++t) {
      workers.start([&] {
        // Takes whatever ids have been handed out so far, racing the pushers
        // and the other taker; each body must come out exactly once.
        std::size_t next = 0;
        while (true) {
          std::uint32_t id;
          {
            std::lock_guard lock(ids_mutex);
            if (next >= ids.size()) {
              // Leaving needs both conditions: the taker has seen every listed id, and no more
              // will come. Until then continue drops the lock, which lets a pusher list its next
              // id.
              if (!pushing.load() && next >= ids.size()) break;
              continue;
            }
            id = ids[next++];
          }
          if (queue.take(id)) ++taken;
          (void)queue.size();
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The pushers are the first half of the workers; wait for their ids.
    while (true) {
      std::lock_guard lock(ids_mutex);
      if (ids.size() == static_cast<std::size_t>(kThreads / 2 * kPushes)) break;
    }
    // Cleared inside the block, because the block's end joins the takers and they loop until this
    // is false.
    pushing = false;
  }
  EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), ids.size()) << "data ids were reused";
  EXPECT_EQ(taken.load(), kThreads / 2 * kPushes);
  EXPECT_EQ(queue.size(), 0u);
}

TEST(ThreadedPaths, ChannelSendsFromSeveralThreadsTakeDistinctIndicesAndStopWhenTheWebviewGoes) {
  auto webview = std::make_shared<SharedWebview>();
  auto queue = std::make_shared<ChannelDataQueue>();
  constexpr int kSends = 300;
  {
    // Declared before the workers, so they are joined before the last reference to the channel
    // goes and the end message follows the sends.
    auto channel = std::make_shared<Channel>(ChannelKind::Command, 7, webview, queue);
    Workers workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.start([&, t] {
        for (int i = 0; i < kSends; ++i) {
          // Every tenth value is large enough to be queued for a fetch.
          channel->send(ReplyJson{i % 10 == 0 ? "[\"" + std::string(9000, 'y') + "\"]" : std::to_string(t)});
        }
      });
    }
  }
  const auto scripts = webview->scripts();
  // kThreads * kSends values and the end message, each at its own index.
  ASSERT_EQ(scripts.size(), static_cast<std::size_t>(kThreads * kSends + 1));
  std::set<std::string> indices;
  for (const auto& script : scripts) {
    const auto at = script.rfind("index: ");
    ASSERT_NE(at, std::string::npos) << script.substr(0, 200);
    // Cuts out the label with its digits; at + 7 is the first character after "index: ". Distinct
    // indices thus give distinct strings in the set.
    indices.insert(script.substr(at, script.find_first_not_of("0123456789", at + 7) - at));
  }
  EXPECT_EQ(indices.size(), scripts.size());
  // i % 10 == 0 holds for 30 of 300 sends, so 4 * 30 = 120 large values stay queued, as nothing
  // here takes them.
  EXPECT_EQ(queue->size(), static_cast<std::size_t>(kThreads * kSends / 10));

  // Sends racing the web view's end are dropped, never delivered to freed memory.
  std::weak_ptr<SharedWebview> weak = webview;
  auto late = std::make_shared<Channel>(ChannelKind::Reply, 9, weak, queue);
  Workers workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.start([late] {
      for (int i = 0; i < 200; ++i) late->send(ReplyJson{"1"});
    });
  }
  // Drops the test's own reference while the senders may be running. Expiry is checked after the
  // join, when no send can still be using the view.
  webview.reset();
  workers.join();
  EXPECT_TRUE(weak.expired());
}

// A group that answers at once, inside the registry lock.
class WindowGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(CommandCall& call) override {
    // Reads the window under its own lock while the registry lock is held.
    call.respond(ReplyJson{json(call.webview->window()->label()).dump()});
    return true;
  }
};

TEST(ThreadedPaths, WindowLockIsTakenInsideTheAuthorityLockWhileAnotherThreadRenamesTheWindow) {
  using config::CommandGrant;
  using config::GrantOrigin;
  config::CapabilitySet capabilities;
  // Granted to the label "main" alone, so whether a call passes depends on the window's name at
  // that moment.
  capabilities.allow_table["plugin:window|title"] = {CommandGrant{GrantOrigin::local(), {"main"}, {}, {}}};
  authority::Authority::Options options;
  options.url_form = engine::SchemeUrlForm::CustomSchemeLocalhost;
  authority::Authority authority(std::move(capabilities), options);
  authority.schemes().add("desk");
  authority.schemes().add("ipc");
  authority.groups().add(std::make_shared<WindowGroup>());

  auto window = std::make_shared<RenamableWindow>("main");
  auto webview = std::make_shared<SharedWebview>(window);
  std::atomic<bool> running{true};
  std::atomic<int> passed{0}, refused{0};
  {
    Workers workers;
    workers.start([&] {
      for (int i = 0; running; ++i) window->rename(i % 2 ? "main" : "other");
    });
    {
      Workers callers;
      for (int t = 0; t < kThreads - 1; ++t) {
        callers.start([&] {
          for (int i = 0; i < 300; ++i) {
            InvocationRequest call;
            call.command = "plugin:window|title";
            call.page_url = std::make_shared<const web::Url>(*web::Url::parse("desk://localhost/"));
            call.body = json::object();
            authority.invoke(webview, std::move(call), [&](InvocationReply reply) {
              if (std::holds_alternative<ReplyJson>(reply)) {
                ++passed;
              } else {
                EXPECT_EQ(std::get<ReplyError>(reply).value, "Command plugin:window|title not allowed by ACL");
                ++refused;
              }
            });
          }
        });
      }
    }
    // Must come before the outer block ends, whose join would otherwise wait for ever on the
    // renaming loop.
    running = false;
  }
  // How many calls pass varies from run to run; the sum, 3 callers * 300 calls = 900, does not.
  EXPECT_EQ(passed + refused, (kThreads - 1) * 300);
}

}  // namespace
}  // namespace vorlena::bridge
