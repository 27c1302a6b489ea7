// The seeded jobs trail_fuse's benchmark and its command-line runner share: blinking
// emitters, the shape of real data, the same stream on every platform.
#ifndef LOCMEX_BENCH_TRAIL_JOBS_H
#define LOCMEX_BENCH_TRAIL_JOBS_H

#include <cmath>
#include <cstdint>
#include <vector>

namespace locmex_bench {

struct Job {
  int32_t N = 0, D = 2, A = 1, B = 1;
  std::vector<float> x, se, ave, avese, add;
  std::vector<uint32_t> frame;
  float LOS = 0.01f, MaxDistance = 0.5f;
  int32_t MaxFrameGap = 3;
};

// splitmix64: fast, seeded, the same stream on every platform.
struct Random {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  float unit() { return static_cast<float>(next() >> 40) * 0x1p-24f; }
  float normal() {  // Box-Muller
    const double u = (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53, v = unit();
    return static_cast<float>(std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v));
  }
};

// Emitters on a 256 x 256 px field, each blinking as a two-state chain whose stationary
// on-fraction gives per_frame localisations per frame.
inline Job blinking(int32_t frames, int32_t per_frame, int32_t gap) {
  Job p;
  p.MaxFrameGap = gap;
  Random rng{7};
  const int32_t emitters = 20 * per_frame;
  std::vector<float> ex(emitters), ey(emitters);
  for (int32_t e = 0; e < emitters; ++e) ex[e] = 256 * rng.unit(), ey[e] = 256 * rng.unit();
  std::vector<char> on(emitters, 0);
  const float stay = 0.6f, start = 0.4f * static_cast<float>(per_frame) / static_cast<float>(emitters - per_frame);
  std::vector<float> xs, ys;
  for (int32_t f = 0; f < frames; ++f)
    for (int32_t e = 0; e < emitters; ++e) {
      on[e] = rng.unit() < (on[e] ? stay : start);
      if (!on[e]) continue;
      xs.push_back(ex[e] + 0.05f * rng.normal());
      ys.push_back(ey[e] + 0.05f * rng.normal());
      p.frame.push_back(static_cast<uint32_t>(f));
    }
  p.N = static_cast<int32_t>(p.frame.size());
  p.x = xs;
  p.x.insert(p.x.end(), ys.begin(), ys.end());
  p.se.assign(p.x.size(), 0.05f);
  p.ave.resize(p.N), p.avese.resize(p.N), p.add.resize(p.N);
  for (int32_t k = 0; k < p.N; ++k) p.ave[k] = 1000 * rng.unit(), p.avese[k] = 30, p.add[k] = 1;
  return p;
}

}  // namespace locmex_bench

#endif
