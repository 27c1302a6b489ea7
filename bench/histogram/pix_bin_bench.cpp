// pix_bin: 10^7 localisations into a 2560 x 2560 image, uniform or clustered, the core
// alone and through the embedded host, with and without equalisation, and the
// equalisation alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_support.h"
#include "embedded_host.h"
#include "equalise_bench.h"
#include "histogram.h"
#include "module_loader.h"

namespace {

constexpr int32_t kSize = 2560;
constexpr int32_t kPoints = 10000000;

struct Points {
  std::vector<float> X, Y;
};

const Points& points(bool clustered) {
  static Points cache[2];
  Points& p = cache[clustered];
  if (!p.X.empty()) return p;
  auto axes = locmex_bench::localisations(2, kPoints, kSize, clustered, 5000);
  p.X = std::move(axes[0]);
  p.Y = std::move(axes[1]);
  return p;
}

void set_rate(benchmark::State& state) { locmex_bench::set_rate(state, kPoints); }

void BM_BinCore(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  std::vector<uint16_t> counts(size_t(kSize) * kSize);
  std::vector<int32_t> scratch(state.range(1) ? locmex::blocked_scratch_entries(kPoints, int64_t(kSize) * kSize) : 0);
  for (auto _ : state) {
    std::fill(counts.begin(), counts.end(), 0);
    locmex::bin_points_2d(p.X.data(), p.Y.data(), kPoints, kSize, kSize, counts.data(),
                          scratch.empty() ? nullptr : scratch.data(), nullptr, nullptr);
    benchmark::DoNotOptimize(counts.data());
  }
  set_rate(state);
}

// Both halves of the equalisation alone.
void BM_EqualiseCore(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  std::vector<uint16_t> binned(static_cast<size_t>(kSize) * kSize);
  locmex::bin_points_2d(p.X.data(), p.Y.data(), kPoints, kSize, kSize, binned.data(), nullptr, nullptr, nullptr);
  locmex_bench::time_equalisation(state, binned);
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

BENCHMARK(BM_BinCore)->ArgNames({"clustered", "blocked"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualiseCore)->ArgNames({"clustered"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixBinModule)
    ->ArgNames({"clustered", "equalise"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
