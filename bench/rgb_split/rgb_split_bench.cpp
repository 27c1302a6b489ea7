// rgb_split: a 4096 x 4096 image through a 256-row colormap (and one past the lookup
// table), limits from the image or given; the limits, the mapping and the module apart.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "channel_split.h"
#include "embedded_host.h"
#include "module_loader.h"

namespace {

constexpr int32_t kSide = 4096;
constexpr int32_t kPixels = kSide * kSide;

const std::vector<float>& image() {
  static std::vector<float> v;
  if (!v.empty()) return v;
  std::mt19937 rng(42);
  std::gamma_distribution<float> brightness(2.0f, 30.0f);
  v.resize(kPixels);
  for (float& x : v) x = brightness(rng);
  return v;
}

std::vector<double> colormap(int32_t N) {
  std::vector<double> map(3 * size_t(N));
  for (int32_t k = 0; k < N; ++k) {
    const double t = N > 1 ? double(k) / (N - 1) : 0.0;
    map[k] = t;
    map[k + N] = t * t;
    map[k + 2 * size_t(N)] = 1.0 - t;
  }
  return map;
}

void set_rate(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kPixels);
  state.counters["ns_per_px"] = benchmark::Counter(
      static_cast<double>(kPixels) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RunningLimits(benchmark::State& state) {
  const std::vector<float>& v = image();
  for (auto _ : state) {
    float min, max;
    locmex::running_limits(v.data(), kPixels, &min, &max);
    benchmark::DoNotOptimize(min);
    benchmark::DoNotOptimize(max);
  }
  set_rate(state);
}

void BM_SplitChannels(benchmark::State& state) {
  const std::vector<float>& v = image();
  const int32_t N = static_cast<int32_t>(state.range(0));
  const std::vector<double> map = colormap(N);
  std::vector<uint8_t> r(kPixels), g(kPixels), b(kPixels);
  for (auto _ : state) {
    locmex::split_channels(v.data(), kPixels, map.data(), N, 0.0f, 200.0f, r.data(), g.data(), b.data());
    benchmark::DoNotOptimize(r.data());
  }
  set_rate(state);
}

void BM_RgbSplitModule(benchmark::State& state) {
  const embedded::Array img = embedded::make<float>(mxSINGLE_CLASS, {size_t(kSide), size_t(kSide)}, image());
  const int32_t N = static_cast<int32_t>(state.range(0));
  const embedded::Array map = embedded::make<double>(mxDOUBLE_CLASS, {size_t(N), 3}, colormap(N));
  const embedded::Array lo = embedded::scalar(0.0), hi = embedded::scalar(200.0);
  std::vector<const mxArray*> args = {img.get(), map.get()};
  if (state.range(1)) args.insert(args.end(), {lo.get(), hi.get()});
  for (auto _ : state) {
    embedded::CallResult r = embedded::call(LOCMEX_MEX_DIR "/rgb_split.mexa64", 3, args, false);
    if (r.failed || !r.faults.empty()) state.SkipWithError("rgb_split call failed");
    benchmark::DoNotOptimize(r.outputs.data());
  }
  set_rate(state);
}

BENCHMARK(BM_RunningLimits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitChannels)->ArgName("rows")->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbSplitModule)
    ->ArgNames({"rows", "limits_given"})
    ->ArgsProduct({{256, 65536}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
