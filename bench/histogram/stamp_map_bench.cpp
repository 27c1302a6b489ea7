// stamp_map: 10^7 localisations into a 2560 x 2560 image, uniform or clustered, the core
// alone and through the embedded host.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_support.h"
#include "embedded_host.h"
#include "histogram.h"
#include "module_loader.h"

namespace {

constexpr int32_t kSize = 2560;
constexpr int32_t kPoints = 10000000;
constexpr int64_t kPixels = int64_t(kSize) * kSize;

struct Points {
  std::vector<float> Y, X, T;
};

const Points& points(bool clustered) {
  static Points cache[2];
  Points& p = cache[clustered];
  if (!p.Y.empty()) return p;
  auto axes = locmex_bench::localisations(2, kPoints, kSize, clustered, 5000);
  p.Y = std::move(axes[0]);
  p.X = std::move(axes[1]);
  p.T.resize(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) p.T[i] = static_cast<float>(i / 1000 + 1);  // frame numbers
  return p;
}

void set_rate(benchmark::State& state) { locmex_bench::set_rate(state, kPoints); }

void BM_StampCore(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  std::vector<float> image(kPixels);
  for (auto _ : state) {
    std::fill(image.begin(), image.end(), 0.0f);
    locmex::stamp_points(p.Y.data(), p.X.data(), p.T.data(), kPoints, kSize, kSize, image.data());
    benchmark::DoNotOptimize(image.data());
  }
  set_rate(state);
}

void BM_StampMapModule(benchmark::State& state) {
  const Points& p = points(state.range(0) != 0);
  const embedded::Array Y = embedded::column<float>(mxSINGLE_CLASS, p.Y);
  const embedded::Array X = embedded::column<float>(mxSINGLE_CLASS, p.X);
  const embedded::Array T = embedded::column<float>(mxSINGLE_CLASS, p.T);
  const embedded::Array size = embedded::scalar(kSize);
  for (auto _ : state) {
    embedded::CallResult r = embedded::call(LOCMEX_MEX_DIR "/stamp_map.mexa64", 1,
                                            {size.get(), size.get(), Y.get(), X.get(), T.get()}, false);
    if (r.failed || !r.faults.empty()) state.SkipWithError("stamp_map call failed");
    benchmark::DoNotOptimize(r.outputs.data());
  }
  set_rate(state);
}

BENCHMARK(BM_StampCore)->ArgNames({"clustered"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StampMapModule)->ArgNames({"clustered"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
