// The page bridge's host half without the engine, through PageBridge as the
// platform layer calls it: a small call the tables refuse, on both transports,
// and channel bodies fetched by the page, small and large. Baselines: one plain
// copy of a body (what handing it over costs at the least).
//
// Allocation counting: every C++ allocation of the process is summed, and the
// fetch benchmarks report `body_copies`, the bytes the shell allocates on the
// way from the queue to the scheme response per body byte (measured once,
// outside the timing). 0 means the body is handed on without a copy.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "config/built_in_config.h"
#include "config/capability_set.h"
#include "authority/authority.h"
#include "bridge/callback_script.h"
#include "bridge/channels.h"
#include "bridge/invocation_key.h"
#include "bridge/transport/ipc_scheme.h"
#include "bridge/page_scripts/page_scripts.h"
#include "bridge/page_bridge.h"

namespace {
std::atomic<std::size_t> allocated_bytes{0};
}  // namespace

// The replaced operators below pair malloc with free themselves; GCC sees
// their bodies inlined at call sites and mistakes them for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  allocated_bytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vorlena;

constexpr char kKey[] = "0123456789abcdefghij";
constexpr char kPage[] = "https://app.vorlena.example/";

class BenchWindow final : public engine::Window {
 public:
  std::string label() const override { return "main"; }
};

// A web view that keeps the last script it was asked to run.
class BenchWebview final : public engine::WebViewHandle {
 public:
  std::string label() const override { return "main"; }
  std::shared_ptr<engine::Window> window() const override { return window_; }
  void evaluate_script(std::string script) override { last_script = std::move(script); }
  std::string last_script;

 private:
  std::shared_ptr<engine::Window> window_ = std::make_shared<BenchWindow>();
};

// The shell's core and authority with the built-in tables, wired as the shell
// run wires them.
struct Bridge {
  std::unique_ptr<authority::Authority> authority;
  std::unique_ptr<bridge::PageBridge> core;
  std::shared_ptr<BenchWebview> webview = std::make_shared<BenchWebview>();

  Bridge() {
    authority = std::make_unique<authority::Authority>(config::build_capability_set(), authority::Authority::Options{});
    core = std::make_unique<bridge::PageBridge>(
        kKey,
        [this](std::shared_ptr<engine::WebViewHandle> view, bridge::InvocationRequest request,
               bridge::Responder respond) {
          authority->invoke(std::move(view), std::move(request), std::move(respond));
        },
        [](std::string_view) {});
    authority::register_builtin_groups(authority->groups(), std::make_shared<authority::UnbuiltCommandGroup>("event"),
                                       core->channel_group());
    authority->schemes().add("desk");
    authority->schemes().add("ipc");
  }

  // One request of the ipc scheme; the response it was answered with.
  std::optional<engine::SchemeResponse> call(engine::SchemeRequest request) {
    std::optional<engine::SchemeResponse> answer;
    core->handle_ipc_request(std::move(request), webview,
                             [&answer](engine::SchemeResponse response) { answer = std::move(response); });
    return answer;
  }
};

engine::SchemeRequest scheme_call(std::string url, std::string body) {
  engine::SchemeRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"},
                     {"Desk-Callback", "1234567"},
                     {"Desk-Error", "7654321"},
                     {"Desk-Invoke-Key", kKey},
                     {"Origin", "https://app.vorlena.example"}};
  request.body.assign(body.begin(), body.end());
  return request;
}

engine::SchemeRequest small_refused_call() {
  return scheme_call("ipc://localhost/plugin%3Awindow%7Cset_title", R"({"title":"Vorlena"})");
}

engine::SchemeRequest fetch_call(std::uint32_t data_id) {
  auto request = scheme_call("ipc://localhost/plugin%3A__DESK_CHANNEL__%7Cfetch", "null");
  request.headers.append(std::string(bridge::kChannelIdHeader), std::to_string(data_id));
  return request;
}

// Answers `request` through the whole host path once per iteration.
void call_each_iteration(benchmark::State& state, Bridge& bridge, const engine::SchemeRequest& request) {
  int status = 0;
  for (auto _ : state) {
    auto response = bridge.call(request);
    status = response ? response->status : 0;
    benchmark::DoNotOptimize(response);
  }
  if (status != 200) state.SkipWithError("the call was not answered with 200");
}

// Scheme transport, whole host path for a call the tables refuse: parse, key
// check, origin, tables, refusal written as the response.
void BM_ShellCoreRefusesSmallCall(benchmark::State& state) {
  Bridge bridge;
  const engine::SchemeRequest request = small_refused_call();
  call_each_iteration(state, bridge, request);
}
BENCHMARK(BM_ShellCoreRefusesSmallCall);

// Message transport, the same call posted as text: parse, key check, origin,
// tables, refusal written as a callback script.
void BM_ShellCoreRefusesSmallPostedCall(benchmark::State& state) {
  Bridge bridge;
  const std::string text = std::string(R"({"cmd":"plugin:window|set_title","callback":1234567,"error":7654321,)") +
                           R"("options":{"customProtocolIpcBlocked":true},"payload":{"title":"Vorlena"},)" +
                           R"("__DESK_INVOKE_KEY__":")" + kKey + "\"}";
  for (auto _ : state) {
    bridge.core->handle_posted_message(text, kPage, bridge.webview);
    benchmark::DoNotOptimize(bridge.webview->last_script);
  }
  if (bridge.webview->last_script.find("not allowed by ACL") == std::string::npos) {
    state.SkipWithError("the posted call was not refused");
  }
}
BENCHMARK(BM_ShellCoreRefusesSmallPostedCall);

// Scheme transport, a refused call whose JSON request body is large: the whole
// host path, body parsing included, runs on the UI thread before the refusal.
// Shapes: 0 one long string {"text":"aaa…"}, 1 an array of small numbers.
void BM_ShellCoreRefusesLargeJsonCall(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::string body;
  if (state.range(1) == 0) {
    body = R"({"text":")" + std::string(size - 11, 'a') + "\"}";
  } else {
    body = "{\"list\":[";
    while (body.size() + 6 < size) body += "12345,";
    body += "1]}";
  }
  Bridge bridge;
  const engine::SchemeRequest request = scheme_call("ipc://localhost/plugin%3Awindow%7Cset_title", std::move(body));
  call_each_iteration(state, bridge, request);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_ShellCoreRefusesLargeJsonCall)
    ->ArgsProduct({{1 << 20, 16 << 20}, {0, 1}})
    ->ArgNames({"size", "numbers"})
    ->Unit(benchmark::kMillisecond);

bridge::ChannelValue body_of(std::size_t size, bool json) {
  if (!json) return bridge::ReplyBytes{engine::Bytes(size, 'a')};
  std::string text(size, 'a');
  text.front() = '[';
  text[1] = '"';
  text[size - 2] = '"';
  text.back() = ']';
  return bridge::ReplyJson{std::move(text)};
}

// One plain copy of a body of the same size: the floor under the fetch below.
void BM_CopyBody(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const bridge::ChannelValue body = body_of(size, state.range(1) != 0);
  for (auto _ : state) {
    bridge::ChannelValue copy = body;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CopyBody)->ArgsProduct({{4096, 1 << 20, 16 << 20}, {0, 1}})->ArgNames({"size", "json"});

// A channel body from the command's hands to the scheme response: a copy of
// the prepared body (the command's own, as BM_CopyBody), the queue, the
// page's fetch request over the scheme, the fetch command, the response.
void BM_ChannelFetch(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const bool json = state.range(1) != 0;
  Bridge bridge;
  const bridge::ChannelValue prepared = body_of(size, json);

  // Allocation count of the shell's part, once, outside the timing.
  {
    const std::uint32_t id = bridge.core->channel_data()->push(prepared);
    engine::SchemeRequest request = fetch_call(id);
    const std::size_t before = allocated_bytes.load(std::memory_order_relaxed);
    auto response = bridge.call(std::move(request));
    const std::size_t after = allocated_bytes.load(std::memory_order_relaxed);
    if (!response || response->body.size() != size) {
      state.SkipWithError("the fetch did not answer the body");
      return;
    }
    state.counters["body_copies"] = static_cast<double>(after - before) / static_cast<double>(size);
  }

  for (auto _ : state) {
    const std::uint32_t id = bridge.core->channel_data()->push(prepared);
    auto response = bridge.call(fetch_call(id));
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ChannelFetch)->ArgsProduct({{4096, 1 << 20, 16 << 20}, {0, 1}})->ArgNames({"size", "json"});

// A large JSON reply on the message transport once the page can no longer
// fetch: the callback script that carries it (JSON.parse of a string literal).
void BM_CallbackScriptLargeJson(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto body = std::get<bridge::ReplyJson>(body_of(size, true)).text;
  {
    const std::size_t before = allocated_bytes.load(std::memory_order_relaxed);
    std::string script = bridge::callback_script(1234567, body);
    benchmark::DoNotOptimize(script);
    state.counters["body_copies"] =
        static_cast<double>(allocated_bytes.load(std::memory_order_relaxed) - before) / static_cast<double>(size);
  }
  for (auto _ : state) {
    std::string script = bridge::callback_script(1234567, body);
    benchmark::DoNotOptimize(script);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CallbackScriptLargeJson)->Arg(1 << 20)->Arg(16 << 20);

// The shell's own start-up work before the engine: the key and the transport
// script, the built-in context, the page scripts of the window. Set beside
// the engine's second or so, it shows what start-up owes to the shell.
void BM_StartupBeforeTheEngine(benchmark::State& state) {
  for (auto _ : state) {
    const std::array<std::uint8_t, bridge::InvocationKey::kByteCount> random{};  // the OS source is not timed here
    const bridge::InvocationKey key = bridge::InvocationKey::from_bytes(random);
    const std::string transport = bridge::render_transport_script(key.text(), bridge::PagePlatform::Linux);
    auto context = config::build_built_in_config();
    bridge::PageScriptSettings settings;
    settings.platform = bridge::PagePlatform::Linux;
    settings.window_label = "main";
    settings.webview_label = "main";
    auto scripts = bridge::render_page_scripts(settings, transport);
    benchmark::DoNotOptimize(context);
    benchmark::DoNotOptimize(scripts);
  }
}
BENCHMARK(BM_StartupBeforeTheEngine)->Unit(benchmark::kMicrosecond);

}  // namespace
