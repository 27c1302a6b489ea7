// The timing loop both equalising renderers' benchmarks share: count_levels and
// equalise_counts on counts binned once, into outputs mapped already, so the figure is
// the computation without the first-touch page faults of fresh outputs.
#ifndef LOCMEX_BENCH_EQUALISE_BENCH_H
#define LOCMEX_BENCH_EQUALISE_BENCH_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "histogram.h"

namespace locmex_bench {

inline void time_equalisation(benchmark::State& state, const std::vector<uint16_t>& binned) {
  const int32_t cells = static_cast<int32_t>(binned.size());
  std::vector<uint16_t> counts(binned.size());
  std::vector<float> levels(binned.size()), cumulative(locmex::kLevelHistogramSize);
  std::vector<int32_t> histogram(locmex::kLevelHistogramSize);
  std::vector<uint32_t> marks(static_cast<size_t>(locmex::occupancy_words(cells)));
  for (auto _ : state) {
    state.PauseTiming();
    counts = binned;
    std::fill(levels.begin(), levels.end(), 0.0f);
    std::fill(histogram.begin(), histogram.end(), 0);
    state.ResumeTiming();
    const int32_t top = locmex::count_levels(counts.data(), cells, histogram.data(), marks.data());
    locmex::equalise_counts(counts.data(), levels.data(), cells, histogram.data(), top, cumulative.data(), marks.data(),
                            locmex::LevelScale::single_precision);
    benchmark::DoNotOptimize(levels.data());
  }
  state.SetItemsProcessed(state.iterations() * cells);
}

}  // namespace locmex_bench

#endif
