// Seeded random property test: clustered blinking emitters through the module, against a
// slow reference pass written straight from the rules (joins relabel every row, IDs are
// ranked at the end) and against the invariants of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "float_bits.h"
#include "mex_call.h"
#include "same_emitter.h"

using namespace locmex_test;
using embedded::values;

namespace {

struct Problem {
  int32_t N = 0, D = 1, A = 0, B = 0;
  std::vector<float> x, se, ave, avese, add;  // column-major, N rows
  std::vector<uint32_t> frame;
  double LOS = 0.01, MaxDistance = 0.5, MaxFrameGap = 1, MaxConID = 0;
};

struct Outcome {
  std::vector<float> x, se, ave, avese, add;
  std::vector<uint32_t> count, ids;
  std::vector<int32_t> into;  // row each row was merged into, -1 for none
  int joins = 0;
};

Outcome reference(const Problem& p) {
  const int32_t N = p.N, D = p.D, A = p.A, B = p.B;
  Outcome o{p.x,
            p.se,
            p.ave,
            p.avese,
            p.add,
            std::vector<uint32_t>(N, 1),
            std::vector<uint32_t>(N),
            std::vector<int32_t>(N, -1),
            0};
  const float LOS = static_cast<float>(p.LOS), MD = static_cast<float>(p.MaxDistance);
  const int64_t gap = static_cast<int32_t>(p.MaxFrameGap);
  std::vector<int64_t> label(N, -1);  // start order of the set a row is in
  int64_t started = 0;
  auto at = [N](int32_t k, int32_t c) { return k + c * N; };
  for (int32_t i = 0; i + 1 < N; ++i) {
    const int32_t fi = static_cast<int32_t>(p.frame[i]);
    for (int32_t j = i + 1; j < N; ++j) {
      const int32_t fj = static_cast<int32_t>(p.frame[j]);
      if (fj > fi + gap) break;
      if (fj == fi) continue;
      bool far = false;
      float s = 0;
      for (int32_t d = 0; d < D; ++d) {
        const float dd = o.x[at(j, d)] - o.x[at(i, d)];
        far = far || std::fabs(dd) > MD;
        s = s + dd * dd;
      }
      if (far || std::sqrt(s) > MD) continue;
      std::vector<float> x1(3), s1(3), x2(3), s2(3), m(3), sm(3);
      for (int32_t d = 0; d < D; ++d)
        x1[d] = o.x[at(i, d)], s1[d] = o.se[at(i, d)], x2[d] = o.x[at(j, d)], s2[d] = o.se[at(j, d)];
      const float pv = locmex::pvalue(x1.data(), s1.data(), x2.data(), s2.data(), D, m.data(), sm.data());
      if (LOS > pv || pv != pv) continue;  // a NaN p-value fails
      for (int32_t d = 0; d < D; ++d) {
        o.x[at(j, d)] = m[d], o.se[at(j, d)] = sm[d];
        o.x[at(i, d)] = 0, o.se[at(i, d)] = 0;
      }
      for (int32_t q = 0; q < B; ++q) o.add[at(j, q)] = o.add[at(j, q)] + o.add[at(i, q)], o.add[at(i, q)] = 0;
      if (A > 0) {
        std::vector<float> a1(A), e1(A), a2(A), e2(A), m2(A), sm2(A);
        for (int32_t q = 0; q < A; ++q)
          a1[q] = o.ave[at(i, q)], e1[q] = o.avese[at(i, q)], a2[q] = o.ave[at(j, q)], e2[q] = o.avese[at(j, q)];
        locmex::Weighted_ave(a1.data(), e1.data(), a2.data(), e2.data(), A, m2.data(), sm2.data());
        for (int32_t q = 0; q < A; ++q) {
          o.ave[at(j, q)] = m2[q], o.avese[at(j, q)] = sm2[q];
          o.ave[at(i, q)] = 0, o.avese[at(i, q)] = 0;
        }
      }
      o.count[j] += o.count[i];
      o.count[i] = 0;
      const int64_t a = label[i], b = label[j];
      if (a < 0 && b < 0) {
        label[i] = label[j] = started++;
      } else if (a < 0) {
        label[i] = b;
      } else if (b < 0) {
        label[j] = a;
      } else {
        ++o.joins;
        for (int32_t k = 0; k <= j; ++k)
          if (label[k] == a || label[k] == b) label[k] = std::min(a, b);
      }
      o.into[i] = j;
      break;
    }
  }
  std::map<int64_t, uint32_t> rank;
  for (int64_t l : label)
    if (l >= 0) rank[l] = 0;
  uint32_t next = 0;
  for (auto& e : rank) e.second = next++;
  const uint32_t base = static_cast<uint32_t>(static_cast<int32_t>(p.MaxConID)) + 1u;
  for (int32_t k = 0; k < N; ++k) o.ids[k] = base + (label[k] >= 0 ? rank[label[k]] : next++);
  return o;
}

// Emitters blink on and off over a small field, so chains meet and sets get joined.
Problem blinking_emitters(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::normal_distribution<float> jitter(0.0f, 0.05f);
  Problem p;
  p.D = 1 + static_cast<int32_t>(seed % 3);
  p.A = static_cast<int32_t>(seed % 4);
  p.B = static_cast<int32_t>(seed / 4 % 3);
  const double los[] = {0, 0.01, 0.05, 0.5}, dist[] = {0.3, 0.5, 1.0}, id[] = {-1, 0, 1000, -5};
  const double gap[] = {1, 2, 3, 2147483647, -1};
  p.LOS = los[seed % 4];
  p.MaxDistance = dist[seed / 3 % 3];
  p.MaxFrameGap = gap[seed / 2 % 5];
  p.MaxConID = id[seed / 5 % 4];
  const int emitters = 30, frames = 60;
  const float field = 6.0f;
  std::vector<std::vector<float>> where(emitters, std::vector<float>(3));
  for (auto& w : where)
    for (float& c : w) c = field * unit(rng);
  std::vector<bool> on(emitters, false);
  struct Loc {
    uint32_t frame;
    float x[3], se[3];
  };
  std::vector<Loc> locs;
  for (int f = 0; f < frames; ++f) {
    std::vector<Loc> here;
    for (int e = 0; e < emitters; ++e) {
      on[e] = unit(rng) < (on[e] ? 0.7f : 0.15f);
      const bool stray = unit(rng) < 0.03f;
      if (!on[e] && !stray) continue;
      Loc l{static_cast<uint32_t>(f), {}, {}};
      for (int d = 0; d < 3; ++d) {
        l.x[d] = stray ? field * unit(rng) : where[e][d] + jitter(rng);
        l.se[d] = 0.03f + 0.05f * unit(rng);
      }
      here.push_back(l);
    }
    std::shuffle(here.begin(), here.end(), rng);
    locs.insert(locs.end(), here.begin(), here.end());
  }
  // Now and then frames with nobody on, so that windows span empty frames.
  if (seed % 5 == 0)
    for (Loc& l : locs) l.frame = 3 * l.frame;
  // And now and then a coordinate that is NaN: that row never merges.
  if (seed % 7 == 0)
    for (int k = 0; k < 3 && !locs.empty(); ++k) locs[rng() % locs.size()].x[0] = std::nanf("");
  const int32_t N = static_cast<int32_t>(locs.size());
  p.N = N;
  p.x.resize(size_t(N) * p.D), p.se.resize(size_t(N) * p.D);
  p.ave.resize(size_t(N) * p.A), p.avese.resize(size_t(N) * p.A), p.add.resize(size_t(N) * p.B);
  for (int32_t k = 0; k < N; ++k) {
    p.frame.push_back(locs[k].frame);
    for (int32_t d = 0; d < p.D; ++d) p.x[k + d * N] = locs[k].x[d], p.se[k + d * N] = locs[k].se[d];
    for (int32_t q = 0; q < p.A; ++q) p.ave[k + q * N] = 100 * unit(rng), p.avese[k + q * N] = 1 + unit(rng);
    for (int32_t q = 0; q < p.B; ++q) p.add[k + q * N] = std::floor(1000 * unit(rng));
  }
  // And now and then averaged parameters at the edges: NaN, infinite and huge values,
  // errors whose squares overflow or nearly vanish, so that merged averages are NaN or
  // infinite and take their bits from Weighted_ave.
  if (seed % 3 == 1 && p.A > 0) {
    const float odd[] = {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, 3e38f, -3e38f};
    const float odd_se[] = {1e19f, 3e-19f, 1e30f, 0.5f};
    for (int32_t k = 0; k < N; k += 1 + static_cast<int32_t>(rng() % 4)) {
      const size_t at = static_cast<size_t>(k) + static_cast<size_t>(rng() % p.A) * N;
      if (rng() % 2) p.ave[at] = odd[rng() % 6];
      if (rng() % 2) p.avese[at] = odd_se[rng() % 4];
    }
  }
  return p;
}

// The bits of an averaged output. Where two NaN operands meet, the result is one of them,
// and the macOS bundles' compiler may take either (it may commute the operands): there
// the two default NaNs count as one. Every other bit still counts.
std::vector<uint32_t> averaged_bits(const std::vector<float>& v) {
  std::vector<uint32_t> b = bits(v);
  const char* ext = std::getenv("LOCMEX_TEST_MEX_EXT");
  if (ext && std::strncmp(ext, "mexmac", 6) == 0)
    for (uint32_t& w : b)
      if (w == 0xFFC00000u) w = 0x7FC00000u;
  return b;
}

TEST(TrailFuseProperty, BlinkingEmittersMatchTheReferenceAndKeepSetsApart) {
  int joins = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Problem p = blinking_emitters(seed);
    const Outcome want = reference(p);
    joins += want.joins;
    const size_t N = size_t(p.N);
    std::vector<Array> in;
    in.push_back(embedded::scalar(p.LOS));
    in.push_back(single_mat(N, p.D, p.x));
    in.push_back(single_mat(N, p.D, p.se));
    in.push_back(uint32_col(p.frame));
    in.push_back(single_mat(p.A ? N : 0, p.A, p.ave));
    in.push_back(single_mat(p.A ? N : 0, p.A, p.avese));
    in.push_back(single_mat(N, p.B, p.add));
    in.push_back(embedded::scalar(p.MaxDistance));
    in.push_back(embedded::scalar(p.MaxFrameGap));
    in.push_back(embedded::scalar(p.MaxConID));
    const auto r = mex_call("trail_fuse", 9, ptrs(in));
    ASSERT_FALSE(r.failed) << r.message;

    // Keep the reference's surviving rows, in input order.
    std::vector<int32_t> kept;
    for (int32_t k = 0; k < p.N; ++k)
      if (want.count[k] != 0) kept.push_back(k);
    const size_t M = kept.size();
    auto rows_of = [&](const std::vector<float>& a, int32_t cols) {
      std::vector<float> out;
      for (int32_t c = 0; c < cols; ++c)
        for (int32_t k : kept) out.push_back(a[k + c * p.N]);
      return out;
    };
    std::vector<uint32_t> count, frame, id;
    for (int32_t k : kept) count.push_back(want.count[k]), frame.push_back(p.frame[k]), id.push_back(want.ids[k]);
    EXPECT_EQ(bits(values<float>(r.outputs[0].get())), bits(rows_of(want.x, p.D)));
    EXPECT_EQ(bits(values<float>(r.outputs[1].get())), bits(rows_of(want.se, p.D)));
    EXPECT_EQ(values<uint32_t>(r.outputs[2].get()), count);
    EXPECT_EQ(values<uint32_t>(r.outputs[3].get()), frame);
    if (p.A) {
      EXPECT_EQ(averaged_bits(values<float>(r.outputs[4].get())), averaged_bits(rows_of(want.ave, p.A)));
      EXPECT_EQ(averaged_bits(values<float>(r.outputs[5].get())), averaged_bits(rows_of(want.avese, p.A)));
    }
    EXPECT_EQ(bits(values<float>(r.outputs[6].get())), bits(rows_of(want.add, p.B)));
    const auto all = values<uint32_t>(r.outputs[7].get());
    const auto out = values<uint32_t>(r.outputs[8].get());
    EXPECT_EQ(all, want.ids);
    EXPECT_EQ(out, id);

    // Invariants, on the module's own outputs.
    ASSERT_EQ(out.size(), M);
    const auto nc = values<uint32_t>(r.outputs[2].get());
    uint64_t total = 0;
    for (uint32_t c : nc) total += c;
    EXPECT_EQ(total, N);
    const uint32_t base = static_cast<uint32_t>(static_cast<int32_t>(p.MaxConID)) + 1u;
    std::set<uint32_t> offsets;
    for (uint32_t v : out) offsets.insert(v - base);
    EXPECT_EQ(offsets.size(), M) << "output IDs repeat";
    EXPECT_TRUE(M == 0 || *offsets.rbegin() == M - 1) << "output IDs are not contiguous";
    for (size_t o = 0; o < M; ++o) {
      std::set<int32_t> members, labelled;
      for (int32_t k = 0; k < p.N; ++k) {
        int32_t end = k;
        while (want.into[end] >= 0) end = want.into[end];
        if (end == kept[o]) members.insert(k);
        if (all[k] == out[o]) labelled.insert(k);
      }
      EXPECT_EQ(labelled, members) << "output row " << o;
      EXPECT_EQ(nc[o], members.size()) << "output row " << o;
    }
  }
  EXPECT_GT(joins, 0) << "no seed joined two sets";
}

}  // namespace
