// voxbin: 10^6 localisations into a 256 x 256 x 256 volume, uniform or clustered, the
// core alone (plain and by tiles) and through the embedded host, with and without
// equalisation, and the equalisation alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_support.h"
#include "embedded_host.h"
#include "histogram.h"

namespace {

constexpr int32_t kSize = 256;
constexpr int32_t kPoints = 1000000;
constexpr int64_t kVoxels = int64_t(kSize) * kSize * kSize;

struct Points {
  std::vector<float> X, Y, Z;
};

const Points& points(bool clustered) {
  static Points cache[2];
  Points& p = cache[clustered];
  if (!p.X.empty()) return p;
  auto axes = locmex_bench::localisations(3, kPoints, kSize, clustered, 2000);
  p.X = std::move(axes[0]);
  p.Y = std::move(axes[1]);
  p.Z = std::move(axes[2]);
  return p;
}

void set_rate(benchmark::State& state) { locmex_bench::set_rate(state, kPoints); }

void BM_VoxbinCore(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  std::vector<uint16_t> counts(kVoxels);
  std::vector<int32_t> scratch(state.range(1) ? locmex::blocked_scratch_entries(kPoints, kVoxels) : 0);
  for (auto _ : state) {
    std::fill(counts.begin(), counts.end(), 0);
    locmex::bin_points_3d(p.X.data(), p.Y.data(), p.Z.data(), kPoints, kSize, kSize, kSize, counts.data(),
                          scratch.empty() ? nullptr : scratch.data(), nullptr, nullptr, {false, false});
    benchmark::DoNotOptimize(counts.data());
  }
  set_rate(state);
}

// Both halves of the equalisation on the binned counts, into outputs mapped already: the
// computation without the first-touch page faults of fresh outputs.
void BM_EqualiseCore(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  const int32_t cells = static_cast<int32_t>(kVoxels);
  std::vector<uint16_t> binned(cells), counts(cells);
  locmex::bin_points_3d(p.X.data(), p.Y.data(), p.Z.data(), kPoints, kSize, kSize, kSize, binned.data(), nullptr, nullptr, nullptr, {false, false});
  std::vector<float> levels(cells), cumulative(locmex::kLevelHistogramSize);
  std::vector<int32_t> histogram(locmex::kLevelHistogramSize);
  std::vector<uint32_t> marks(static_cast<size_t>(locmex::occupancy_words(cells)));
  for (auto _ : state) {
    state.PauseTiming();
    counts = binned;
    std::fill(levels.begin(), levels.end(), 0.0f);
    std::fill(histogram.begin(), histogram.end(), 0);
    state.ResumeTiming();
    const int32_t top = locmex::count_levels(counts.data(), cells, histogram.data(), marks.data());
    locmex::equalise_counts(counts.data(), levels.data(), cells, histogram.data(), top, cumulative.data(),
                            marks.data(), locmex::LevelScale::single_precision);
    benchmark::DoNotOptimize(levels.data());
  }
  state.SetItemsProcessed(state.iterations() * cells);
}

void BM_VoxbinModule(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  const embedded::Array X = embedded::column<float>(mxSINGLE_CLASS, p.X);
  const embedded::Array Y = embedded::column<float>(mxSINGLE_CLASS, p.Y);
  const embedded::Array Z = embedded::column<float>(mxSINGLE_CLASS, p.Z);
  const embedded::Array size = embedded::scalar(kSize), eq = embedded::scalar(static_cast<double>(state.range(1)));
  for (auto _ : state) {
    embedded::CallResult r = embedded::call(LOCMEX_MEX_DIR "/voxbin.mexa64", 2,
                                            {size.get(), size.get(), size.get(), X.get(), Y.get(), Z.get(), eq.get()},
                                            false);
    if (r.failed || !r.faults.empty()) state.SkipWithError("voxbin call failed");
    benchmark::DoNotOptimize(r.outputs.data());
  }
  set_rate(state);
}

BENCHMARK(BM_VoxbinCore)->ArgNames({"clustered", "tiled"})->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualiseCore)->ArgNames({"clustered"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoxbinModule)->ArgNames({"clustered", "equalise"})->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
