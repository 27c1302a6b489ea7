// Shared pieces of the rendering benchmarks: seeded localisations and the per-item rate.
#ifndef LOCMEX_BENCH_SUPPORT_H
#define LOCMEX_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace locmex_bench {

// axes coordinate arrays of points localisations in [0, size) per axis: uniform, or
// around clusters centres with a 1.5 px spread as blinking emitters give.
inline std::vector<std::vector<float>> localisations(int axes, int32_t points, float size, bool clustered,
                                                     int clusters) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> where(0.0f, size);
  std::normal_distribution<float> spread(0.0f, 1.5f);
  std::vector<float> centre(static_cast<size_t>(axes) * clusters);
  for (float& c : centre) c = where(rng);
  std::vector<std::vector<float>> coord(axes, std::vector<float>(points));
  for (int32_t i = 0; i < points; ++i) {
    const size_t k = static_cast<size_t>(axes) * (rng() % clusters);
    for (int a = 0; a < axes; ++a) coord[a][i] = clustered ? centre[k + a] + spread(rng) : where(rng);
  }
  return coord;
}

// Items per second, and the time per localisation in nanoseconds.
inline void set_rate(benchmark::State& state, int64_t points) {
  state.SetItemsProcessed(state.iterations() * points);
  state.counters["ns_per_loc"] = benchmark::Counter(
      static_cast<double>(points) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace locmex_bench

#endif
