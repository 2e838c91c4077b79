// Serving from the local origin and refusing a call, host side only. The
// baseline is the asset table's own lookup (Brotli decompression of the start
// page), which every request pays; the rest is the shell's share.
#include <benchmark/benchmark.h>

#include "config/asset_table.h"
#include "config/embedded.h"
#include "authority/authority.h"
#include "local_origin/local_origin.h"

namespace {

using namespace vorlena;

const config::AssetTable& assets() {
  static const config::AssetTable table(config::built_in_assets());
  return table;
}

const local_origin::AssetLookup& lookup() {
  static const local_origin::AssetLookup fn = [](std::string_view key) { return assets().get(key); };
  return fn;
}

void BM_AssetTableGetStartPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(assets().get("/index.html"));
}
BENCHMARK(BM_AssetTableGetStartPage);

void BM_ServeStartPage(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        local_origin::serve_local_origin("desk://localhost/", "https://app.vorlena.example", lookup()));
  }
}
BENCHMARK(BM_ServeStartPage);

// Three misses before the start page answers.
void BM_ServeStartPageAfterFallbacks(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        local_origin::serve_local_origin("desk://localhost/missing/page/", "https://app.vorlena.example", lookup()));
  }
}
BENCHMARK(BM_ServeStartPageAfterFallbacks);

class NullWebview : public engine::WebViewHandle {
 public:
  std::string label() const override { return "main"; }
  std::shared_ptr<engine::Window> window() const override { return nullptr; }
  void evaluate_script(std::string) override {}
};

// Classification, the table check and the refusal of one small call.
void BM_AuthorityRefusesSmallCall(benchmark::State& state) {
  authority::Authority authority(config::CapabilitySet{}, {});
  authority.schemes().add("desk");
  authority.schemes().add("ipc");
  auto webview = std::make_shared<NullWebview>();
  bridge::InvocationRequest request;
  request.command = "plugin:window|set_title";
  request.page_url = std::make_shared<const web::Url>(*web::Url::parse("https://app.vorlena.example/login"));
  request.body = nlohmann::json{{"value", "Vorlena"}};
  for (auto _ : state) {
    authority.invoke(webview, request, [](bridge::InvocationReply reply) { benchmark::DoNotOptimize(reply); });
  }
}
BENCHMARK(BM_AuthorityRefusesSmallCall);

}  // namespace
