// The indexed candidate search against the row-by-row scan it replaces: on seeded
// families of inputs, both searches must leave the merge record, every ID and every
// output the same to the bit. Each family aims at one way the index could go
// wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "float_bits.h"
#include "linking.h"
#include "trail_scan.h"

namespace {

using locmex_test::bits;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct Problem {
  int32_t N = 0, D = 2, A = 0, B = 0;
  std::vector<float> x, se, ave, avese, add;  // column-major, N rows
  std::vector<uint32_t> frame;
  float LOS = 0.01f, MaxDistance = 0.5f;
  int32_t MaxFrameGap = 3, MaxConID = 0;
};

// What the pass leaves and what collect_sets makes of it.
struct Result {
  int32_t merges = 0;
  std::vector<uint32_t> into;  // the merge record the pass leaves in the ID store
  std::vector<uint32_t> id;
  std::vector<float> Coord_out, Coord_SE_out, P_Ave_out, P_Ave_SE_out, P_Add_out;
  std::vector<uint32_t> NumConnected_out, FrameNum_out, ConID_out;
};

// A pass: link_frames or the reference scan.
using LinkPass = int32_t (*)(const locmex::WorkingState&, float, float, int32_t);

Result run(const Problem& p, LinkPass link, int32_t fill) {
  Result r;
  r.id.assign(p.N, 0);
  // Scratch comes with any content: here one row number throughout, which bookkeeping
  // left stale would trust.
  std::vector<int32_t> scratch(locmex::link_scratch_words(p.N, p.D), fill);
  locmex::WorkingState w;
  w.N = p.N, w.D = p.D, w.A = p.A, w.B = p.B;
  w.x = p.x.data(), w.se = p.se.data(), w.add = p.add.data();
  if (p.A) w.ave = p.ave.data(), w.avese = p.avese.data();
  w.frame = p.frame.data(), w.ID = r.id.data(), w.scratch = scratch.data();
  r.merges = link(w, p.LOS, p.MaxDistance, p.MaxFrameGap);
  r.into = r.id;
  const int32_t M = p.N - r.merges;
  const size_t m = static_cast<size_t>(M);
  r.Coord_out.resize(m * p.D), r.Coord_SE_out.resize(m * p.D);
  r.P_Ave_out.resize(m * p.A), r.P_Ave_SE_out.resize(m * p.A), r.P_Add_out.resize(m * p.B);
  r.NumConnected_out.resize(m), r.FrameNum_out.resize(m), r.ConID_out.resize(m);
  locmex::SetRows out;
  out.Coord_out = r.Coord_out.data(), out.Coord_SE_out = r.Coord_SE_out.data();
  out.NumConnected_out = r.NumConnected_out.data(), out.FrameNum_out = r.FrameNum_out.data();
  if (p.A) out.P_Ave_out = r.P_Ave_out.data(), out.P_Ave_SE_out = r.P_Ave_SE_out.data();
  out.P_Add_out = r.P_Add_out.data(), out.ConID_out = r.ConID_out.data();
  locmex::collect_sets(w, M, p.MaxConID, out);
  return r;
}

// Rows of emitters that blink over a field, frame by frame: the shape of real data.
struct Layout {
  int32_t frames = 30, emitters = 40, D = 2, A = 1, B = 1;
  float field = 8.0f, jitter = 0.05f, on = 0.3f, stray = 0.03f;
};

Problem blinking(const Layout& l, std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::normal_distribution<float> jitter(0.0f, l.jitter);
  std::vector<float> where(3 * static_cast<size_t>(l.emitters));
  for (float& c : where) c = l.field * unit(rng);
  struct Loc {
    uint32_t frame;
    float x[3], se[3];
  };
  std::vector<Loc> locs;
  for (int32_t f = 0; f < l.frames; ++f) {
    std::vector<Loc> here;
    for (int32_t e = 0; e < l.emitters; ++e) {
      const bool stray = unit(rng) < l.stray;
      if (unit(rng) >= l.on && !stray) continue;
      Loc c{static_cast<uint32_t>(f), {}, {}};
      for (int d = 0; d < 3; ++d) {
        c.x[d] = stray ? l.field * unit(rng) : where[3 * e + d] + jitter(rng);
        c.se[d] = 0.03f + 0.05f * unit(rng);
      }
      here.push_back(c);
    }
    std::shuffle(here.begin(), here.end(), rng);
    locs.insert(locs.end(), here.begin(), here.end());
  }
  Problem p;
  p.N = static_cast<int32_t>(locs.size()), p.D = l.D, p.A = l.A, p.B = l.B;
  const size_t N = static_cast<size_t>(p.N);
  p.x.resize(N * p.D), p.se.resize(N * p.D), p.ave.resize(N * p.A), p.avese.resize(N * p.A), p.add.resize(N * p.B);
  for (size_t k = 0; k < N; ++k) {
    p.frame.push_back(locs[k].frame);
    for (int32_t d = 0; d < p.D; ++d) p.x[k + d * N] = locs[k].x[d], p.se[k + d * N] = locs[k].se[d];
    for (int32_t q = 0; q < p.A; ++q) p.ave[k + q * N] = 100 * unit(rng), p.avese[k + q * N] = 1 + unit(rng);
    for (int32_t q = 0; q < p.B; ++q) p.add[k + q * N] = std::floor(1000 * unit(rng));
  }
  return p;
}

template <class T>
T pick(std::mt19937& rng, std::initializer_list<T> from) {
  return *(from.begin() + rng() % from.size());
}

// Some coordinates (or sigmas) of random rows replaced by v.
void sprinkle(Problem& p, std::mt19937& rng, std::vector<float>& a, int32_t cols, float v, int32_t count) {
  if (p.N == 0 || cols == 0) return;
  for (int32_t k = 0; k < count; ++k) a[rng() % p.N + (rng() % cols) * static_cast<size_t>(p.N)] = v;
}

struct Family {
  const char* name;
  bool links;  // some seed merges rows: the comparison is not between two unlinked results
  Problem (*make)(std::mt19937&);
};

const Family kFamilies[] = {
    {"TypicalBlinking", true,
     [](std::mt19937& rng) {
       Layout l;
       l.D = 2, l.frames = 60, l.emitters = 60, l.field = 20;
       Problem p = blinking(l, rng);
       p.LOS = pick(rng, {0.0f, 0.01f, 0.05f});
       p.MaxFrameGap = pick(rng, {1, 2, 3, 5});
       return p;
     }},
    {"DenseFrames", true,
     [](std::mt19937& rng) {
       Layout l;
       l.frames = 12, l.emitters = 400, l.field = 6, l.on = 0.6f;
       Problem p = blinking(l, rng);
       p.MaxFrameGap = 5;
       p.LOS = pick(rng, {0.0f, 0.01f, 0.5f});
       return p;
     }},
    {"OneFrame", false,
     [](std::mt19937& rng) {
       Layout l;
       l.frames = 20;
       Problem p = blinking(l, rng);
       p.frame.assign(p.N, pick(rng, {1u, 0u, 0x80000000u}));
       p.MaxFrameGap = pick(rng, {0, 3, -1, 2147483647});
       return p;
     }},
    {"OneFrameThenOthers", true,
     [](std::mt19937& rng) {
       // A long run of one frame, then a few more frames: the run is passed over at once.
       Layout l;
       l.frames = 25;
       Problem p = blinking(l, rng);
       for (int32_t k = 0; k < p.N; ++k) p.frame[k] = std::max<uint32_t>(p.frame[k], 20u);
       p.MaxFrameGap = pick(rng, {1, 3, -2});
       return p;
     }},
    {"HugeGap", true,
     [](std::mt19937& rng) {
       Layout l;
       l.frames = 40, l.field = 30;
       Problem p = blinking(l, rng);
       p.MaxFrameGap = pick(rng, {2147483647, 2000000000, 100000});
       return p;
     }},
    {"NegativeGap", false,
     [](std::mt19937& rng) {
       Layout l;
       Problem p = blinking(l, rng);
       p.MaxFrameGap = pick(rng, {-1, -2, -5, INT32_MIN});  // with ascending frames nothing links
       return p;
     }},
    {"RepeatedAndSkippedFrames", true,
     [](std::mt19937& rng) {
       Layout l;
       l.frames = 30;
       Problem p = blinking(l, rng);
       for (int32_t k = 0; k < p.N; ++k)
         if (rng() % 4 == 0) p.frame[k] = static_cast<uint32_t>(rng() % 30);
       if (rng() % 2) {  // long runs of one frame, then a frame skipped: 0 0 0 2 2 2 4 ...
         for (int32_t k = 0; k < p.N; ++k) p.frame[k] = static_cast<uint32_t>(2 * (k / 7));
       }
       std::sort(p.frame.begin(), p.frame.end());  // the gateway refuses frames that decrease
       p.MaxFrameGap = pick(rng, {1, 3, 10});
       // Without cells (or for rows with none) the window is scanned row by row.
       p.MaxDistance = pick(rng, {0.5f, 0.5f, kNaN, kInf});
       sprinkle(p, rng, p.x, p.D, kNaN, static_cast<int32_t>(rng() % 30));
       return p;
     }},
    {"FramesAtTheInt32Limits", true,
     [](std::mt19937& rng) {
       Layout l;
       l.frames = 20;
       Problem p = blinking(l, rng);
       // The window end overflows 32 bits; frames still ascend as signed numbers.
       const uint32_t base = pick(rng, {0x7FFFFFEBu, 0xFFFFFFF0u, 0x80000000u});
       for (uint32_t& f : p.frame) f += base;
       p.MaxFrameGap = pick(rng, {3, 2147483647, 2147483600});
       return p;
     }},
    {"NaNAndInfiniteCoordinates", true,
     [](std::mt19937& rng) {
       Layout l;
       l.D = 1 + static_cast<int32_t>(rng() % 3);
       Problem p = blinking(l, rng);
       sprinkle(p, rng, p.x, p.D, kNaN, 20);
       sprinkle(p, rng, p.x, p.D, kInf, 6);
       sprinkle(p, rng, p.x, p.D, -kInf, 6);
       sprinkle(p, rng, p.x, p.D, 3e30f, 4);
       p.LOS = pick(rng, {0.0f, 0.01f, 0.5f});
       return p;
     }},
    {"OddStandardErrors", true,
     [](std::mt19937& rng) {
       // Zero, NaN, infinite and huge sigmas: NaN p-values, which never pass, and merged
       // positions from one infinite sigma.
       Layout l;
       Problem p = blinking(l, rng);
       sprinkle(p, rng, p.se, p.D, 0.0f, 15);
       sprinkle(p, rng, p.se, p.D, kNaN, 8);
       sprinkle(p, rng, p.se, p.D, kInf, 8);
       sprinkle(p, rng, p.se, p.D, 1e-30f, 8);
       p.LOS = pick(rng, {0.0f, 0.01f});
       return p;
     }},
    {"ChainsAndJoins", true,
     [](std::mt19937& rng) {
       // Everything passes: long chains across frames, sets that start apart and join.
       Layout l;
       l.frames = 40, l.field = 4, l.jitter = 0.3f, l.on = 0.5f;
       Problem p = blinking(l, rng);
       p.LOS = 0, p.MaxDistance = pick(rng, {0.5f, 1.0f});
       p.MaxFrameGap = pick(rng, {1, 4});
       p.MaxConID = pick(rng, {0, -1, 1000});
       return p;
     }},
    {"AxisCounts", true,
     [](std::mt19937& rng) {
       Layout l;
       l.D = static_cast<int32_t>(rng() % 4);
       l.A = static_cast<int32_t>(rng() % 4), l.B = static_cast<int32_t>(rng() % 3);
       Problem p = blinking(l, rng);
       p.LOS = pick(rng, {0.0f, 0.01f, 0.5f, 1.0f, 2.0f});
       p.MaxDistance = pick(rng, {0.5f, -1.0f, 0.0f});
       return p;
     }},
    {"CoLocatedRows", true,
     [](std::mt19937& rng) {
       Problem p;
       p.N = 300 + static_cast<int32_t>(rng() % 100);
       p.D = 1 + static_cast<int32_t>(rng() % 3);
       p.x.assign(static_cast<size_t>(p.N) * p.D, pick(rng, {1.0f, 0.0f, -7.25f}));
       p.se.assign(p.x.size(), 0.1f);
       for (int32_t k = 0; k < p.N; ++k) p.frame.push_back(static_cast<uint32_t>(k / pick(rng, {1, 3, 50})));
       p.LOS = pick(rng, {0.0f, 2.0f, 0.5f});
       p.MaxFrameGap = pick(rng, {1, 3, 2147483647});
       p.MaxDistance = pick(rng, {0.5f, 0.0f});
       return p;
     }},
    {"MaxDistanceEdges", true,
     [](std::mt19937& rng) {
       Layout l;
       l.D = 1 + static_cast<int32_t>(rng() % 3);
       Problem p = blinking(l, rng);
       p.MaxDistance = pick(rng, {kNaN, kInf, -kInf, 0.0f, -0.5f, 1e-30f, 1e-45f, 1e30f, FLT_MAX, 3.0f});
       p.LOS = pick(rng, {0.0f, 0.01f});
       return p;
     }},
    {"FarOutCoordinates", true,
     [](std::mt19937& rng) {
       // Coordinates so large that cells MaxDistance wide would not fit: wider cells.
       Layout l;
       Problem p = blinking(l, rng);
       const float scale = pick(rng, {1e20f, 1e36f, 3e38f});
       for (int32_t k = 0; k < p.N; ++k)
         if (rng() % 3 == 0) p.x[k] *= scale;
       p.MaxDistance = pick(rng, {0.5f, 1e20f});
       return p;
     }},
    {"FewRowsFarOut", true,
     [](std::mt19937& rng) {
       // A few rows far out beside many near ones: the near rows keep cells MaxDistance
       // wide, the far ones have none (more of them than are left out widen the cells).
       Layout l;
       l.D = 1 + static_cast<int32_t>(rng() % 2);
       l.field = 2, l.jitter = 0.002f;
       Problem p = blinking(l, rng);
       p.MaxDistance = pick(rng, {1e-3f, 0.01f});
       p.LOS = pick(rng, {0.0f, 0.01f});
       const int32_t far = 1 + static_cast<int32_t>(rng() % 40);
       const float out = pick(rng, {2e9f, 3e38f, 0x1p22f});
       for (int32_t k = 0; k < far; ++k) {
         const size_t row = rng() % p.N + (rng() % p.D) * static_cast<size_t>(p.N);
         // Rows at the same far value merge when their frames are near.
         p.x[row] = rng() % 2 ? out : -out;
       }
       return p;
     }},
    {"ManyRowsFarOut", true,
     [](std::mt19937& rng) {
       // More rows far out than any bulk of the others could leave out, at values that
       // repeat (they can merge) or are neighbouring floats (they never pass the box
       // test), on a frame gap up to no limit.
       Layout l;
       l.D = 1 + static_cast<int32_t>(rng() % 3);
       l.field = 2, l.jitter = 0.002f;
       Problem p = blinking(l, rng);
       p.MaxDistance = pick(rng, {1e-3f, 0.01f, 0.0f});
       p.MaxFrameGap = pick(rng, {1, 100, 2147483647});
       p.LOS = pick(rng, {0.0f, 0.01f});
       const float out = pick(rng, {2e9f, 1e30f, -3e38f, 0x1p22f});
       for (int32_t k = 0; k < p.N; ++k)
         if (rng() % 4 == 0) {
           float v = out;
           for (uint32_t step = rng() % 3; step > 0; --step) v = std::nextafter(v, kInf);
           p.x[k + (rng() % p.D) * static_cast<size_t>(p.N)] = v;
         }
       return p;
     }},
    {"EveryRowFarOnOneAxis", true,
     [](std::mt19937& rng) {
       // Every row far from the origin on one axis: where the shift rounds rows onto one
       // value, their weighted means round too.
       Layout l;
       l.D = 2;
       Problem p = blinking(l, rng);
       const float shift = pick(rng, {2e9f, -2e9f, 1e20f, 0x1p24f});
       for (int32_t k = 0; k < p.N; ++k) p.x[k] += shift;
       p.MaxDistance = pick(rng, {1e-3f, 0.5f, 300.0f});
       p.MaxFrameGap = pick(rng, {1, 3, 2147483647});
       p.LOS = pick(rng, {0.0f, 0.01f});
       return p;
     }},
    {"RowsThatNeverPass", true,
     [](std::mt19937& rng) {
       // NaN and infinite coordinates, zero and vanishing sigmas among rows that link, at
       // any frame gap: they join no list and search nothing.
       Layout l;
       l.D = 1 + static_cast<int32_t>(rng() % 3);
       Problem p = blinking(l, rng);
       const int32_t n = static_cast<int32_t>(p.x.size()) / 10;
       sprinkle(p, rng, p.x, p.D, kNaN, n);
       sprinkle(p, rng, p.x, p.D, rng() % 2 ? kInf : -kInf, n);
       sprinkle(p, rng, p.se, p.D, 0.0f, n / 2);
       sprinkle(p, rng, p.se, p.D, 1e-23f, n / 2);
       p.MaxFrameGap = pick(rng, {1, 100, 2147483647});
       p.MaxDistance = pick(rng, {0.5f, 0.5f, kInf});
       p.LOS = pick(rng, {0.0f, 0.01f});
       return p;
     }},
    {"MergesThatOverflow", true,
     [](std::mt19937& rng) {
       // Coordinates near the float limit with tiny sigmas: a merged position overflows
       // to infinity (p-value 0 passes LOS 0), and that row then never passes again.
       Layout l;
       l.D = 1;
       Problem p = blinking(l, rng);
       for (int32_t k = 0; k < p.N; ++k)
         if (rng() % 2) p.x[k] = 3.3e38f, p.se[k] = pick(rng, {1e-10f, 1e-19f, 0.1f});
       p.LOS = 0;
       p.MaxDistance = pick(rng, {1.0f, 1e38f});
       return p;
     }},
    {"CellBoundaries", true,
     [](std::mt19937& rng) {
       // Rows on and beside cell boundaries, so that merged rows move between lists.
       Layout l;
       l.field = 4, l.jitter = 0.01f, l.on = 0.6f;
       Problem p = blinking(l, rng);
       for (float& v : p.x) v = std::round(v * 2.0f) * 0.5f + pick(rng, {0.0f, 1e-7f, -1e-7f, 0.01f, -0.01f});
       p.MaxDistance = 0.5f;
       p.LOS = 0;
       return p;
     }},
    {"PairsAtMaxDistance", true,
     [](std::mt19937& rng) {
       // Pairs exactly MaxDistance apart (and one step more) with the first row close
       // below or above a multiple of MaxDistance, at offsets from 2^-2 down to 2^-24 of it:
       // wherever the cell edges lie, some pair straddles them by a hair.
       Problem p;
       p.D = 1 + static_cast<int32_t>(rng() % 2);
       p.MaxDistance = pick(rng, {0.5f, 0.1f, 3.0f, 1e-3f});
       p.LOS = 0;
       p.MaxFrameGap = 1;
       std::vector<float> x0, x1;
       const float md = p.MaxDistance;
       uint32_t f = 0;
       std::vector<std::pair<float, float>> firsts;  // (row, side of the second row)
       for (int32_t s = 4; s <= 48; ++s) {
         const float t = std::ldexp(1.0f, -s / 2) * (s % 2 ? 1.5f : 1.0f);
         const float c = static_cast<float>(1 + rng() % 200);
         for (const float side : {-1.0f, 1.0f}) firsts.push_back({c * md - side * t * md, side});
       }
       // And a few steps of one float from small multiples of MaxDistance.
       for (int32_t c = 1; c <= 4; ++c)
         for (const float side : {-1.0f, 1.0f}) {
           float a = static_cast<float>(c) * md;
           for (int32_t k = 0; k < 3; ++k) {
             a = std::nextafter(a, -side * kInf);
             firsts.push_back({a, side});
           }
         }
       for (const auto& first : firsts) {
         {
           const float a = first.first, side = first.second;
           for (const float b : {a + side * md, std::nextafter(a + side * md, side * kInf)}) {
             const float y = static_cast<float>(f) * 4.0f * md;  // pairs far apart on axis 1
             x0.push_back(a), x1.push_back(y), p.frame.push_back(f);
             x0.push_back(b), x1.push_back(y), p.frame.push_back(f + 1);
             f += 3;
           }
         }
       }
       p.N = static_cast<int32_t>(x0.size());
       p.x = x0;
       if (p.D == 2) p.x.insert(p.x.end(), x1.begin(), x1.end());
       p.se.assign(p.x.size(), 1.0f);
       return p;
     }},
    {"ManyLiveRows", true,
     [](std::mt19937& rng) {
       // Wide windows over many rows: the index grows past its first sizes.
       Layout l;
       l.frames = 100, l.emitters = 80, l.field = 40;
       Problem p = blinking(l, rng);
       p.MaxFrameGap = pick(rng, {50, 2147483647});
       p.LOS = pick(rng, {0.01f, 2.0f});
       return p;
     }},
    {"FewRows", false,
     [](std::mt19937& rng) {
       Problem p;
       p.N = static_cast<int32_t>(rng() % 4), p.D = 2;
       std::uniform_real_distribution<float> unit(0.0f, 1.0f);
       for (int32_t k = 0; k < 2 * p.N; ++k) p.x.push_back(unit(rng)), p.se.push_back(0.1f);
       for (int32_t k = 0; k < p.N; ++k) p.frame.push_back(static_cast<uint32_t>(rng() % 3));
       std::sort(p.frame.begin(), p.frame.end());
       p.LOS = 0;
       return p;
     }},
};

class CandidateSearchFamilies : public ::testing::TestWithParam<Family> {};

TEST_P(CandidateSearchFamilies, IndexedSearchGivesWhatTheScanGives) {
  int64_t merges = 0;
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const Problem p = GetParam().make(rng);
    const int32_t fill = p.N > 0 ? static_cast<int32_t>(seed * 7919u % static_cast<uint32_t>(p.N)) : 0;
    const Result want = run(p, locmex_reference::link_frames_by_scan, fill);
    const Result got = run(p, locmex::link_frames, fill);
    ASSERT_EQ(got.merges, want.merges);
    EXPECT_EQ(got.into, want.into);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(bits(got.Coord_out), bits(want.Coord_out));
    EXPECT_EQ(bits(got.Coord_SE_out), bits(want.Coord_SE_out));
    EXPECT_EQ(bits(got.P_Ave_out), bits(want.P_Ave_out));
    EXPECT_EQ(bits(got.P_Ave_SE_out), bits(want.P_Ave_SE_out));
    EXPECT_EQ(bits(got.P_Add_out), bits(want.P_Add_out));
    EXPECT_EQ(got.NumConnected_out, want.NumConnected_out);
    EXPECT_EQ(got.FrameNum_out, want.FrameNum_out);
    EXPECT_EQ(got.ConID_out, want.ConID_out);
    merges += want.merges;
  }
  if (GetParam().links) {
    EXPECT_GT(merges, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeded, CandidateSearchFamilies, ::testing::ValuesIn(kFamilies), locmex_test::CaseName());

}  // namespace
