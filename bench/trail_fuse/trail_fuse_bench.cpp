// trail_fuse: blinking emitters at about 100 localisations per frame (sigma 0.05 px,
// MaxFrameGap 3, MaxDistance 0.5 px, LOS 0.01) over 10^4 and 10^5 frames, the linking
// pass alone and the module through the embedded host; and a join-heavy input in which
// every fourth localisation joins two connected sets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "embedded_host.h"
#include "linking.h"

namespace {

constexpr int32_t kPerFrame = 100;

struct Data {
  int32_t N = 0, D = 2, A = 1, B = 1;
  std::vector<float> x, se, ave, avese, add;
  std::vector<uint32_t> frame;
  float LOS = 0.01f, MaxDistance = 0.5f;
  int32_t MaxFrameGap = 3;
};

// 2000 emitters on a 256 x 256 px field, each blinking as a two-state chain whose
// stationary on-fraction gives about 100 localisations per frame.
Data blinking(int32_t frames) {
  Data p;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::normal_distribution<float> jitter(0.0f, 0.05f);
  const int emitters = 2000;
  std::vector<float> ex(emitters), ey(emitters);
  for (int e = 0; e < emitters; ++e) ex[e] = 256 * unit(rng), ey[e] = 256 * unit(rng);
  std::vector<char> on(emitters, 0);
  const float stay = 0.6f, start = 0.4f * kPerFrame / (emitters - kPerFrame);
  std::vector<float> xs, ys;
  for (int32_t f = 0; f < frames; ++f)
    for (int e = 0; e < emitters; ++e) {
      on[e] = unit(rng) < (on[e] ? stay : start);
      if (!on[e]) continue;
      xs.push_back(ex[e] + jitter(rng));
      ys.push_back(ey[e] + jitter(rng));
      p.frame.push_back(static_cast<uint32_t>(f));
    }
  p.N = static_cast<int32_t>(p.frame.size());
  p.x = xs;
  p.x.insert(p.x.end(), ys.begin(), ys.end());
  p.se.assign(p.x.size(), 0.05f);
  p.ave.resize(p.N), p.avese.resize(p.N), p.add.resize(p.N);
  for (int32_t k = 0; k < p.N; ++k) p.ave[k] = 1000 * unit(rng), p.avese[k] = 30, p.add[k] = 1;
  return p;
}

// Blocks of four rows: two sets start, then the first is joined into the second.
Data join_heavy(int32_t blocks) {
  Data p;
  p.D = 1, p.A = 0, p.B = 0, p.LOS = 0, p.MaxDistance = 1, p.MaxFrameGap = 5;
  for (int32_t b = 0; b < blocks; ++b) {
    const float o = 10.0f * static_cast<float>(b % 100000);
    const uint32_t f = 3u * static_cast<uint32_t>(b);
    const float x[4] = {o, o + 1.8f, o, o + 0.9f}, se[4] = {0.01f, 1, 0.01f, 0.01f};
    const uint32_t fr[4] = {f, f, f + 1, f + 2};
    for (int r = 0; r < 4; ++r) p.x.push_back(x[r]), p.se.push_back(se[r]), p.frame.push_back(fr[r]);
  }
  p.N = static_cast<int32_t>(p.frame.size());
  return p;
}

const Data& cached(int which, int32_t size) {
  static std::map<std::pair<int, int32_t>, Data> cache;
  auto it = cache.find({which, size});
  if (it == cache.end()) it = cache.emplace(std::make_pair(which, size), which ? join_heavy(size) : blinking(size)).first;
  return it->second;
}

void report(benchmark::State& state, const Data& p) {
  state.SetItemsProcessed(state.iterations() * p.N);
  state.counters["localisations"] = p.N;
}

// The pass alone, over fresh copies of the working arrays made outside the timing.
void run_core(benchmark::State& state, const Data& p) {
  std::vector<float> x, se, ave, avese, add;
  std::vector<uint32_t> count, id;
  std::vector<int32_t> set_of, parent(p.N);
  int32_t merges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    x = p.x, se = p.se, ave = p.ave, avese = p.avese, add = p.add;
    count.assign(p.N, 1), id.assign(p.N, 0), set_of.assign(p.N, 0);
    state.ResumeTiming();
    const locmex::WorkingState w{x.data(), se.data(), p.A ? ave.data() : nullptr, p.A ? avese.data() : nullptr,
                                 add.data(), count.data(), p.frame.data(), id.data(), set_of.data(),
                                 parent.data()};
    merges = locmex::link_frames(w, p.N, p.D, p.A, p.B, p.LOS, p.MaxDistance, p.MaxFrameGap, 0);
    benchmark::DoNotOptimize(id.data());
  }
  state.counters["merges"] = merges;
  report(state, p);
}

void BM_LinkCore(benchmark::State& state) { run_core(state, cached(0, static_cast<int32_t>(state.range(0)))); }
void BM_LinkCoreJoinHeavy(benchmark::State& state) {
  run_core(state, cached(1, static_cast<int32_t>(state.range(0))));
}

void BM_TrailFuseModule(benchmark::State& state) {
  const Data& p = cached(0, static_cast<int32_t>(state.range(0)));
  const size_t N = static_cast<size_t>(p.N);
  using embedded::make;
  const embedded::Array los = embedded::scalar(p.LOS), dist = embedded::scalar(p.MaxDistance),
                        gap = embedded::scalar(p.MaxFrameGap), id = embedded::scalar(0);
  const embedded::Array x = make<float>(mxSINGLE_CLASS, {N, 2}, p.x), se = make<float>(mxSINGLE_CLASS, {N, 2}, p.se);
  const embedded::Array frame = embedded::column<uint32_t>(mxUINT32_CLASS, p.frame);
  const embedded::Array ave = embedded::column<float>(mxSINGLE_CLASS, p.ave),
                        avese = embedded::column<float>(mxSINGLE_CLASS, p.avese),
                        add = embedded::column<float>(mxSINGLE_CLASS, p.add);
  for (auto _ : state) {
    embedded::CallResult r = embedded::call(LOCMEX_MEX_DIR "/trail_fuse.mexa64", 9,
                                            {los.get(), x.get(), se.get(), frame.get(), ave.get(), avese.get(),
                                             add.get(), dist.get(), gap.get(), id.get()},
                                            false);
    if (r.failed || !r.faults.empty()) state.SkipWithError("trail_fuse call failed");
    benchmark::DoNotOptimize(r.outputs.data());
  }
  report(state, p);
}

// Frames: 10^4 gives about 10^6 localisations, 10^5 ten times the frames.
BENCHMARK(BM_LinkCore)->ArgName("frames")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrailFuseModule)->ArgName("frames")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkCoreJoinHeavy)->ArgName("blocks")->Arg(250000)->Arg(2500000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
