// trail_fuse: the linking pass alone and the module through the embedded host, on seeded
// jobs:
//   typical   blinking emitters, about 100 localisations per frame (sigma 0.05 px,
//             MaxFrameGap 3, MaxDistance 0.5 px, LOS 0.01), 10^4 frames (10^6 rows) and
//             10^5 frames (10^7 rows)
//   oneframe  the 10^6-row typical job with every frame number set to 1
//   farapart  10^5 points 2 px apart on a lattice, one per frame, MaxFrameGap 2^31 - 1
//   dense     2000 localisations per frame, MaxFrameGap 5, 10^7 rows
//   joins     blocks of four rows in which every fourth row joins two connected sets
//   outliers  farapart's lattice at 4096, 8192 and 16384 points 2e-3 px apart with
//             MaxDistance 1e-3, and two rows far out (x = -2e9 first, +2e9 last): the
//             time should grow linearly with the points
// and the families whose rows lie far out or are not finite (BM_FarPass, BM_FarModule),
// each on that lattice at N = 25,000, 50,000, ... 400,000 with MaxFrameGap 1, 100 and
// 2^31 - 1 (no limit), whose times should double with N:
//   nonfinite one row in 100 at +-Inf and one in 100 NaN
//   far       2 (16 + N / 1024) rows at distinct values near +-1e30
//   pastfar   one row more than that at +-2e9
//   shifted   every x far out: 2e9 + 256 per lattice column, distinct floats (2e9 added
//             to the lattice itself would round each lattice row onto one value, and rows
//             at one value whose tests all fail are the case that stays quadratic)
// BM_Collect times the outputs' assembly alone on the typical job, BM_PassScan the
// row-by-row reference scan of harness/reference, for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "embedded_host.h"
#include "linking.h"
#include "module_loader.h"
#include "trail_jobs.h"
#include "trail_scan.h"

namespace {

using locmex_bench::blinking;
using locmex_bench::Job;
using locmex_bench::Random;

Job one_frame() {
  Job p = blinking(10000, 100, 3);
  p.frame.assign(p.N, 1);
  return p;
}

Job far_apart(int32_t points) {
  Job p;
  p.MaxFrameGap = 2147483647;
  p.N = points;
  const int32_t side = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(points))));
  p.x.resize(2 * static_cast<size_t>(points));
  for (int32_t k = 0; k < points; ++k) {
    p.x[k] = 2.0f * static_cast<float>(k % side);
    p.x[k + points] = 2.0f * static_cast<float>(k / side);
    p.frame.push_back(static_cast<uint32_t>(k));
  }
  p.se.assign(p.x.size(), 0.05f);
  p.ave.assign(p.N, 1), p.avese.assign(p.N, 1), p.add.assign(p.N, 1);
  return p;
}

Job with_outliers(int32_t points) {
  Job p = far_apart(points);
  p.MaxDistance = 1e-3f;
  for (float& v : p.x) v *= 1e-3f;
  const int32_t N = points + 2;
  std::vector<float> x(2 * static_cast<size_t>(N));
  for (int32_t k = 0; k < points; ++k) x[k + 1] = p.x[k], x[k + 1 + N] = p.x[k + points];
  x[0] = -2e9f, x[N - 1] = 2e9f;
  p.x = x;
  p.N = N;
  p.frame.resize(N);
  for (int32_t k = 0; k < N; ++k) p.frame[k] = static_cast<uint32_t>(k);
  p.se.assign(p.x.size(), 0.05f);
  p.ave.assign(p.N, 1), p.avese.assign(p.N, 1), p.add.assign(p.N, 1);
  return p;
}

// Blocks of four rows: two sets start, then the first is joined into the second.
Job join_heavy(int32_t blocks) {
  Job p;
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

// The lattice with rows far out or not finite (families above); rows spread evenly.
enum FarFamily { nonfinite, far, pastfar, shifted, kFarFamilies };
const char* const kFarFamilyNames[kFarFamilies] = {"nonfinite", "far", "pastfar", "shifted"};
const int32_t kFarGaps[] = {1, 100, 2147483647};
constexpr int32_t kFarSizes = 5;  // 25,000 * 2^k

Job far_family(int32_t family, int32_t gap, int32_t points) {
  Job p = far_apart(points);
  p.MaxDistance = 1e-3f;
  p.MaxFrameGap = gap;
  for (float& v : p.x) v *= 1e-3f;
  const int32_t N = p.N;
  const auto spread = [&](int32_t count, auto put) {
    for (int32_t k = 0; k < count; ++k) put(static_cast<int32_t>(static_cast<int64_t>(k) * N / count), k);
  };
  const float inf = std::numeric_limits<float>::infinity();
  const int32_t leave_out = 2 * (16 + N / 1024);
  switch (family) {
    case nonfinite:
      spread(N / 100, [&](int32_t row, int32_t k) { p.x[row] = k % 2 ? inf : -inf; });
      spread(N / 100, [&](int32_t row, int32_t) { p.x[row + (row + 50 < N ? 50 : 0)] = std::nanf(""); });
      break;
    case far:
      spread(leave_out, [&](int32_t row, int32_t k) { p.x[row] = (k % 2 ? 1e30f : -1e30f) * (1.0f + 0x1p-16f * k); });
      break;
    case pastfar:
      spread(leave_out + 1, [&](int32_t row, int32_t k) { p.x[row] = (k % 2 ? 2e9f : -2e9f) + 256.0f * k; });
      break;
    default:
      for (int32_t k = 0; k < N; ++k) p.x[k] = 2e9f + 256.0f * std::round(p.x[k] * 500.0f);
  }
  return p;
}

// A far family's job: family, gap index and size index in one number.
int64_t far_key(int32_t family, int32_t gap, int32_t size) { return 1000 + 100 * family + 10 * gap + size; }

enum JobName {
  typical_1e6,
  typical_1e7,
  oneframe_1e6,
  farapart_1e5,
  dense_1e7,
  joins_1e6,
  outliers_4k,
  outliers_8k,
  outliers_16k
};

const Job& job(int64_t which) {
  static std::map<int64_t, Job> cache;
  auto it = cache.find(which);
  if (it != cache.end()) return it->second;
  Job p;
  if (which >= 1000) {
    const int32_t k = static_cast<int32_t>(which - 1000);
    p = far_family(k / 100, kFarGaps[k / 10 % 10], 25000 << (k % 10));
    return cache.emplace(which, std::move(p)).first->second;
  }
  switch (which) {
    case typical_1e6: p = blinking(10000, 100, 3); break;
    case typical_1e7: p = blinking(100000, 100, 3); break;
    case oneframe_1e6: p = one_frame(); break;
    case farapart_1e5: p = far_apart(100000); break;
    case dense_1e7: p = blinking(5000, 2000, 5); break;
    case joins_1e6: p = join_heavy(250000); break;
    case outliers_4k: p = with_outliers(4096); break;
    case outliers_8k: p = with_outliers(8192); break;
    default: p = with_outliers(16384); break;
  }
  return cache.emplace(which, std::move(p)).first->second;
}

std::string job_label(int64_t which) {
  if (which >= 1000) {
    const int32_t k = static_cast<int32_t>(which - 1000);
    const int32_t gap = kFarGaps[k / 10 % 10];
    return std::string(kFarFamilyNames[k / 100]) + " " + std::to_string(25000 << (k % 10)) + " gap " +
           (gap == 2147483647 ? std::string("inf") : std::to_string(gap));
  }
  const char* names[] = {"typical 1e6", "typical 1e7", "oneframe 1e6", "farapart 1e5", "dense 1e7",
                         "joins 1e6",   "outliers 4k", "outliers 8k",  "outliers 16k"};
  return names[which];
}

void report(benchmark::State& state, const Job& p) {
  state.SetItemsProcessed(state.iterations() * p.N);
  state.counters["localisations"] = p.N;
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(p.N) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(job_label(state.range(0)));
}

// The pass alone, with a fresh ID store (zeroed outside the timing) and warm scratch.
void run_pass(benchmark::State& state, int32_t (*link)(const locmex::WorkingState&, float, float, int32_t)) {
  const Job& p = job(state.range(0));
  std::vector<uint32_t> id;
  std::vector<int32_t> scratch(locmex::link_scratch_words(p.N, p.D));
  int32_t merges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    id.assign(p.N, 0);
    locmex::WorkingState w;
    w.N = p.N, w.D = p.D, w.A = p.A, w.B = p.B;
    w.x = p.x.data(), w.se = p.se.data(), w.add = p.add.data();
    if (p.A) w.ave = p.ave.data(), w.avese = p.avese.data();
    w.frame = p.frame.data(), w.ID = id.data(), w.scratch = scratch.data();
    state.ResumeTiming();
    merges = link(w, p.LOS, p.MaxDistance, p.MaxFrameGap);
    benchmark::DoNotOptimize(id.data());
  }
  state.counters["merges"] = merges;
  report(state, p);
}

// collect_sets alone, after one pass made outside the timing, into warm outputs.
void BM_Collect(benchmark::State& state) {
  const Job& p = job(state.range(0));
  std::vector<uint32_t> record(p.N), id;
  std::vector<int32_t> scratch(locmex::link_scratch_words(p.N, p.D)), kept;
  locmex::WorkingState w;
  w.N = p.N, w.D = p.D, w.A = p.A, w.B = p.B;
  w.x = p.x.data(), w.se = p.se.data(), w.add = p.add.data();
  if (p.A) w.ave = p.ave.data(), w.avese = p.avese.data();
  w.frame = p.frame.data(), w.ID = record.data(), w.scratch = scratch.data();
  const int32_t M = p.N - locmex::link_frames(w, p.LOS, p.MaxDistance, p.MaxFrameGap);
  kept = scratch;  // the kept positions at its front
  const size_t m = static_cast<size_t>(M);
  std::vector<float> coord(m * p.D), coord_se(m * p.D), ave(m * p.A), avese(m * p.A), add(m * p.B);
  std::vector<uint32_t> count(m), frame(m), conid(m);
  locmex::SetRows out;
  out.Coord_out = coord.data(), out.Coord_SE_out = coord_se.data();
  out.NumConnected_out = count.data(), out.FrameNum_out = frame.data();
  if (p.A) out.P_Ave_out = ave.data(), out.P_Ave_SE_out = avese.data();
  out.P_Add_out = add.data(), out.ConID_out = conid.data();
  for (auto _ : state) {
    state.PauseTiming();
    id = record;
    std::copy(kept.begin(), kept.end(), scratch.begin());
    w.ID = id.data();
    state.ResumeTiming();
    locmex::collect_sets(w, M, 0, out);
    benchmark::DoNotOptimize(conid.data());
  }
  report(state, p);
}

void BM_Pass(benchmark::State& state) { run_pass(state, locmex::link_frames); }
void BM_PassScan(benchmark::State& state) { run_pass(state, locmex_reference::link_frames_by_scan); }

void BM_Module(benchmark::State& state) {
  const Job& p = job(state.range(0));
  const size_t N = static_cast<size_t>(p.N), D = static_cast<size_t>(p.D);
  using embedded::make;
  const embedded::Array los = embedded::scalar(p.LOS), dist = embedded::scalar(p.MaxDistance),
                        gap = embedded::scalar(p.MaxFrameGap), id = embedded::scalar(0);
  const embedded::Array x = make<float>(mxSINGLE_CLASS, {N, D}, p.x), se = make<float>(mxSINGLE_CLASS, {N, D}, p.se);
  const embedded::Array frame = embedded::column<uint32_t>(mxUINT32_CLASS, p.frame);
  const embedded::Array ave = make<float>(mxSINGLE_CLASS, {p.A ? N : 0, size_t(p.A)}, p.ave),
                        avese = make<float>(mxSINGLE_CLASS, {p.A ? N : 0, size_t(p.A)}, p.avese),
                        add = make<float>(mxSINGLE_CLASS, {N, size_t(p.B)}, p.add);
  for (auto _ : state) {
    // verify_inputs false: the host's snapshot of every input for its write check is not
    // part of the module's time.
    embedded::CallResult r = embedded::call(
        LOCMEX_MEX_DIR "/trail_fuse.mexa64", 9,
        {los.get(), x.get(), se.get(), frame.get(), ave.get(), avese.get(), add.get(), dist.get(), gap.get(), id.get()},
        false);
    if (r.failed || !r.faults.empty()) state.SkipWithError("trail_fuse call failed");
    benchmark::DoNotOptimize(r.outputs.data());
  }
  report(state, p);
}

void all_jobs(benchmark::internal::Benchmark* b) {
  for (int64_t j : {typical_1e6, typical_1e7, oneframe_1e6, farapart_1e5, dense_1e7, joins_1e6, outliers_4k,
                    outliers_8k, outliers_16k})
    b->Arg(j);
}

void far_jobs(benchmark::internal::Benchmark* b) {
  for (int32_t family = 0; family < kFarFamilies; ++family)
    for (int32_t gap = 0; gap < 3; ++gap)
      for (int32_t size = 0; size < kFarSizes; ++size) b->Arg(far_key(family, gap, size));
}

void BM_FarPass(benchmark::State& state) { run_pass(state, locmex::link_frames); }
void BM_FarModule(benchmark::State& state) { BM_Module(state); }

BENCHMARK(BM_Pass)->ArgName("job")->Apply(all_jobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarPass)->ArgName("job")->Apply(far_jobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarModule)->ArgName("job")->Apply(far_jobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collect)->ArgName("job")->Arg(typical_1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Module)->ArgName("job")->Apply(all_jobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassScan)->ArgName("job")->Arg(typical_1e6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
