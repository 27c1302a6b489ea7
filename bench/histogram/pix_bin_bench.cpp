// pix_bin: 10^7 localisations into a 2560 x 2560 image, uniform or clustered, the core
// alone and through the embedded host, with and without equalisation.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "embedded_host.h"
#include "histogram.h"

namespace {

constexpr int32_t kSize = 2560;
constexpr int32_t kPoints = 10000000;

struct Points {
  std::vector<float> X, Y;
};

// Uniform over the image, or a few thousand tight clusters as blinking emitters give.
const Points& points(bool clustered) {
  static Points cache[2];
  Points& p = cache[clustered];
  if (!p.X.empty()) return p;
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> where(0.0f, static_cast<float>(kSize));
  std::normal_distribution<float> spread(0.0f, 1.5f);
  std::vector<float> cx(5000), cy(5000);
  for (size_t k = 0; k < cx.size(); ++k) cx[k] = where(rng), cy[k] = where(rng);
  p.X.resize(kPoints);
  p.Y.resize(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) {
    if (clustered) {
      const size_t k = rng() % cx.size();
      p.X[i] = cx[k] + spread(rng);
      p.Y[i] = cy[k] + spread(rng);
    } else {
      p.X[i] = where(rng);
      p.Y[i] = where(rng);
    }
  }
  return p;
}

void set_rate(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["ns_per_loc"] = benchmark::Counter(static_cast<double>(kPoints) * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_BinCore(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  std::vector<uint16_t> counts(size_t(kSize) * kSize);
  std::vector<int32_t> scratch(state.range(1) ? locmex::blocked_scratch_entries(kPoints, int64_t(kSize) * kSize) : 0);
  for (auto _ : state) {
    std::fill(counts.begin(), counts.end(), 0);
    locmex::bin_points_2d(p.X.data(), p.Y.data(), kPoints, kSize, kSize, counts.data(),
                          scratch.empty() ? nullptr : scratch.data());
    benchmark::DoNotOptimize(counts.data());
  }
  set_rate(state);
}

void BM_PixBinModule(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  const embedded::Array X = embedded::column<float>(mxSINGLE_CLASS, p.X);
  const embedded::Array Y = embedded::column<float>(mxSINGLE_CLASS, p.Y);
  const embedded::Array size = embedded::scalar(kSize), eq = embedded::scalar(static_cast<double>(state.range(1)));
  for (auto _ : state) {
    embedded::CallResult r = embedded::call(LOCMEX_MEX_DIR "/pix_bin.mexa64", 2,
                                            {size.get(), size.get(), X.get(), Y.get(), eq.get()}, false);
    if (r.failed || !r.faults.empty()) state.SkipWithError("pix_bin call failed");
    benchmark::DoNotOptimize(r.outputs.data());
  }
  set_rate(state);
}

BENCHMARK(BM_BinCore)->ArgNames({"clustered", "blocked"})->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixBinModule)->ArgNames({"clustered", "equalise"})->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
