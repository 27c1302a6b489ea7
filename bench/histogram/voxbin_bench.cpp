// voxbin: 10^6 localisations into a 256 x 256 x 256 volume, uniform or clustered, the
// core alone (plain and by tiles) and through the embedded host, with and without
// equalisation, and the equalisation alone.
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

// Both halves of the equalisation alone.
void BM_EqualiseCore(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  std::vector<uint16_t> binned(static_cast<size_t>(kVoxels));
  locmex::bin_points_3d(p.X.data(), p.Y.data(), p.Z.data(), kPoints, kSize, kSize, kSize, binned.data(), nullptr,
                        nullptr, nullptr, {false, false});
  locmex_bench::time_equalisation(state, binned);
}

void BM_VoxbinModule(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  const embedded::Array X = embedded::column<float>(mxSINGLE_CLASS, p.X);
  const embedded::Array Y = embedded::column<float>(mxSINGLE_CLASS, p.Y);
  const embedded::Array Z = embedded::column<float>(mxSINGLE_CLASS, p.Z);
  const embedded::Array size = embedded::scalar(kSize), eq = embedded::scalar(static_cast<double>(state.range(1)));
  for (auto _ : state) {
    embedded::CallResult r =
        embedded::call(LOCMEX_MEX_DIR "/voxbin.mexa64", 2,
                       {size.get(), size.get(), size.get(), X.get(), Y.get(), Z.get(), eq.get()}, false);
    if (r.failed || !r.faults.empty()) state.SkipWithError("voxbin call failed");
    benchmark::DoNotOptimize(r.outputs.data());
  }
  set_rate(state);
}

BENCHMARK(BM_VoxbinCore)
    ->ArgNames({"clustered", "tiled"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualiseCore)->ArgNames({"clustered"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoxbinModule)
    ->ArgNames({"clustered", "equalise"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
