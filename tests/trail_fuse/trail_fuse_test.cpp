#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "case_name.h"
#include "error_table.h"
#include "float_bits.h"
#include "mex_call.h"
#include "same_emitter.h"

using namespace locmex_test;
using embedded::values;

namespace {

enum { LOS, Coord_in, Coord_SE_in, FrameNum, P_Ave_in, P_Ave_SE_in, P_Add_in, MaxDistance, MaxFrameGap, MaxConID };
enum {
  Coord_out,
  Coord_SE_out,
  NumConnected_out,
  FrameNum_out,
  P_Ave_out,
  P_Ave_SE_out,
  P_Add_out,
  ConID_all,
  ConID_out
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<const mxArray*> args_of(const std::vector<Array>& in) { return ptrs(in); }

// The ten inputs: N x D coordinates with the given sigmas, no averaged parameters and one
// added column holding 1, 2, 3, ... so a merged row's sum names its members.
std::vector<Array> inputs(double los, int D, const std::vector<float>& x, const std::vector<float>& se,
                          const std::vector<uint32_t>& frames, double max_distance, double max_gap, double max_id) {
  const size_t N = frames.size();
  std::vector<float> add(N);
  for (size_t k = 0; k < N; ++k) add[k] = static_cast<float>(k + 1);
  std::vector<Array> in;
  in.push_back(embedded::scalar(los));
  in.push_back(single_mat(N, D, x));
  in.push_back(single_mat(N, D, se));
  in.push_back(uint32_col(frames));
  in.push_back(empty(mxSINGLE_CLASS));
  in.push_back(empty(mxSINGLE_CLASS));
  in.push_back(single_mat(N, 1, add));
  in.push_back(embedded::scalar(max_distance));
  in.push_back(embedded::scalar(max_gap));
  in.push_back(embedded::scalar(max_id));
  return in;
}

struct Scenario {
  const char* name;
  double los, max_distance, max_gap, max_id;
  int D;
  std::vector<float> x, se;  // N x D, column-major; se empty: 0.1 everywhere
  std::vector<uint32_t> frames;
  std::vector<uint32_t> ids;  // expected ConID_all
  std::vector<int> rows;      // expected: the input row each output row comes from
};

// clang-format off
const Scenario kScenarios[] = {
    {"TwoRowsMerge", 0.01, 0.5, 1, 10, 2, {1.5f, 1.5f, 2.25f, 2.25f}, {}, {1, 2}, {11, 11}, {1}},
    {"SameFrameNeverMerges", 0, 100, 5, 10, 1, {0, 0}, {}, {4, 4}, {11, 12}, {0, 1}},
    {"GapOfExactlyMaxFrameGapMerges", 0.01, 0.5, 3, 10, 1, {0, 0}, {}, {1, 4}, {11, 11}, {1}},
    {"GapOfOneMoreDoesNot", 0.01, 0.5, 3, 10, 1, {0, 0}, {}, {1, 5}, {11, 12}, {0, 1}},
    {"GapZeroMergesNothing", 0, 100, 0, 10, 1, {0, 0, 0}, {}, {1, 2, 3}, {11, 12, 13}, {0, 1, 2}},
    // Far apart in sigmas (p about 1e-40): only LOS 0 lets them pass.
    {"LosZeroPassesEveryTest", 0, 0.5, 1, 10, 1, {0, 0.4f}, {0.01f, 0.01f}, {1, 2}, {11, 11}, {1}},
    {"LosRejectsInconsistentPair", 0.01, 0.5, 1, 10, 1, {0, 0.4f}, {0.01f, 0.01f}, {1, 2}, {11, 12}, {0, 1}},
    {"LosTwoMergesNothing", 2, 0.5, 1, 10, 1, {0, 0}, {}, {1, 2}, {11, 12}, {0, 1}},
    // Equality passes: a p-value of exactly LOS (identical rows give p = 1).
    {"LosOfExactlyPPasses", 1, 0.5, 1, 10, 1, {0, 0}, {}, {1, 2}, {11, 11}, {1}},
    {"DistanceOfExactlyMaxDistancePasses", 0.01, 0.5, 1, 10, 1, {0, 0.5f}, {1, 1}, {1, 2}, {11, 11}, {1}},
    {"DistanceJustBeyondIsRejected", 0.01, 0.5, 1, 10, 1, {0, 0.50001f}, {1, 1}, {1, 2}, {11, 12}, {0, 1}},
    // Inside the box on each axis, but 0.57 apart.
    {"DiagonalOutsideTheCircle", 0, 0.5, 1, 10, 2, {0, 0.4f, 0, 0.4f}, {}, {1, 2}, {11, 12}, {0, 1}},
    {"NegativeMaxDistanceMergesNothing", 0, -1, 1, 10, 1, {0, 0}, {}, {1, 2}, {11, 12}, {0, 1}},
    // The third row is 1.4 from the first and 0.9 from the mean of the first two.
    {"ChainTestsTheRunningMean", 0, 1, 1, 10, 1, {0, 1, 1.4f}, {}, {1, 2, 3}, {11, 11, 11}, {2}},
    // ... and here 1.4 from the second.
    {"ChainTestsTheMeanNotThePrevious", 0, 1, 1, 10, 1, {0, 1, -0.4f}, {}, {1, 2, 3}, {11, 11, 11}, {2}},
    // Row 2 is nearer and more likely, but row 1 comes first.
    {"FirstFitInRowOrder", 0.01, 0.5, 1, 10, 1, {0, 0.3f, 0}, {0.5f, 0.5f, 0.5f}, {1, 2, 2}, {11, 11, 12},
     {1, 2}},
    {"SeveralMergeIntoOne", 0.01, 0.5, 1, 10, 1, {0, 0.2f, 0.1f}, {}, {1, 1, 2}, {11, 11, 11}, {2}},
    {"IdNumberingOfFiveRows", 0.01, 0.5, 1, 10, 1, {0, 5, 0, 10, 20}, {}, {1, 1, 2, 2, 3}, {11, 12, 11, 13, 14},
     {1, 2, 3, 4}},
    // Rows 0+2 and 1+3 start two sets, then row 2 joins them in row 3: one ID, and the
    // single row follows on without a gap.
    {"JoinOfTwoSetsKeepsIdsContiguous", 0, 1, 5, 10, 1, {0, 1.8f, 0, 0.9f, 50}, {0.01f, 1, 0.01f, 0.01f, 0.01f},
     {0, 0, 1, 2, 3}, {11, 11, 11, 11, 12}, {3, 4}},
    // Row 0 stays single and is numbered after the set that rows 1..4 form.
    {"SinglesFollowTheSets", 0, 1, 5, 10, 1, {50, 0, 1.8f, 0, 0.9f, 70},
     {0.01f, 0.01f, 1, 0.01f, 0.01f, 0.01f}, {0, 1, 1, 2, 3, 20}, {12, 11, 11, 11, 11, 13}, {0, 4, 5}},
    {"FirstIdZero", 0, 0.5, 1, -1, 1, {0, 0, 0, 9}, {}, {1, 2, 3, 3}, {0, 0, 0, 1}, {2, 3}},
    // Issued IDs wrap in 32 bits and the sets stay apart.
    {"IdsWrapAndStayApart", 0, 0.5, 1, -2, 1, {0, 9, 0, 9, 30}, {}, {1, 1, 2, 2, 5},
     {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 1}, {2, 3, 4}},
    {"IdsPastInt32Max", 0, 0.5, 1, 2147483647, 1, {0, 9, 0}, {}, {1, 1, 2}, {0x80000000u, 0x80000001u, 0x80000000u},
     {1, 2}},
    // fi + MaxFrameGap would wrap in 32 bits.
    {"LargestGapReachesAnyLaterFrame", 0, 0.5, 2147483647, 10, 1, {0, 0}, {}, {5, 2000000000}, {11, 11}, {1}},
    // Frames are signed: 0xFFFFFFFF is -1, one frame before 0.
    {"FramesCompareSigned", 0, 0.5, 1, 10, 1, {0, 0}, {}, {0xFFFFFFFFu, 0}, {11, 11}, {1}},
    // MaxFrameGap and MaxConID saturate as int32() does: Inf and 1e10 are no limit on the
    // gap, -Inf none at all, NaN is 0; -Inf IDs start at -2147483647 (as uint32), NaN at 1.
    {"InfiniteGapReachesAnyLaterFrame", 0, 0.5, INFINITY, 10, 1, {0, 0}, {}, {5, 2000000000}, {11, 11}, {1}},
    {"GapBeyondInt32ReachesAnyLaterFrame", 0, 0.5, 1e10, 10, 1, {0, 0}, {}, {5, 2000000000}, {11, 11}, {1}},
    {"MinusInfiniteGapMergesNothing", 0, 0.5, -INFINITY, 10, 1, {0, 0}, {}, {1, 2}, {11, 12}, {0, 1}},
    {"NaNGapIsZero", 0, 0.5, NAN, 10, 1, {0, 0, 0}, {}, {1, 1, 2}, {11, 12, 13}, {0, 1, 2}},
    {"GapTruncatedBeforeSaturating", 0, 0.5, -0.9, 10, 1, {0, 0}, {}, {1, 1}, {11, 12}, {0, 1}},
    {"InfiniteIdsStartPastInt32Max", 0, 0.5, 1, INFINITY, 1, {0, 0, 9}, {}, {1, 2, 2}, {0x80000000u, 0x80000000u, 0x80000001u},
     {1, 2}},
    {"IdsBeyondInt32StartPastInt32Max", 0, 0.5, 1, 5e9, 1, {0, 9}, {}, {1, 1}, {0x80000000u, 0x80000001u}, {0, 1}},
    {"MinusInfiniteIds", 0, 0.5, 1, -INFINITY, 1, {0, 9}, {}, {1, 1}, {0x80000001u, 0x80000002u}, {0, 1}},
    {"NaNIdsAreZero", 0, 0.5, 1, NAN, 1, {0, 9}, {}, {1, 1}, {1, 2}, {0, 1}},
    // A NaN coordinate makes the p-value NaN, which fails the test whatever LOS.
    {"NaNCoordinateNeverMerges", 0, 0.5, 1, 10, 2, {0, kNaN, 0, 0}, {}, {1, 2}, {11, 12}, {0, 1}},
    {"NaNMaxDistanceNeverRejects", 0.01, NAN, 1, 10, 1, {0, 0}, {}, {1, 2}, {11, 11}, {1}},
    // No axes: nothing contradicts the hypothesis (p = 1), so frames alone decide.
    {"NoAxesLinkByFrameOnly", 0.5, 0.5, 1, 10, 0, {}, {}, {1, 2, 2, 7}, {11, 11, 12, 13}, {1, 2, 3}},
    {"ThreeAxes", 0.01, 0.5, 1, 10, 3, {1, 1.05f, 2, 2.05f, 3, 2.95f}, {}, {1, 2}, {11, 11}, {1}},
};
// clang-format on

class TrailFuseScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(TrailFuseScenarios, LinksAndNumbersAsExpected) {
  const Scenario& s = GetParam();
  const size_t N = s.frames.size();
  std::vector<float> se = s.se;
  if (se.empty())
    se.assign(N * s.D, 0.1f);
  else if (s.D > 1) {
    std::vector<float> all;
    for (int d = 0; d < s.D; ++d) all.insert(all.end(), se.begin(), se.end());
    se = all;
  }
  const std::vector<Array> in = inputs(s.los, s.D, s.x, se, s.frames, s.max_distance, s.max_gap, s.max_id);
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  const size_t M = s.rows.size();

  EXPECT_EQ(values<uint32_t>(r.outputs[ConID_all].get()), s.ids);
  std::vector<uint32_t> want_id, want_count, want_frame;
  std::vector<float> want_add;
  for (int k : s.rows) {
    want_id.push_back(s.ids[k]);
    uint32_t count = 0;
    float sum = 0;
    for (size_t q = 0; q < N; ++q)
      if (s.ids[q] == s.ids[k]) ++count, sum += static_cast<float>(q + 1);
    want_count.push_back(count);
    want_frame.push_back(s.frames[k]);
    want_add.push_back(sum);
  }
  EXPECT_EQ(values<uint32_t>(r.outputs[ConID_out].get()), want_id);
  EXPECT_EQ(values<uint32_t>(r.outputs[NumConnected_out].get()), want_count);
  EXPECT_EQ(values<uint32_t>(r.outputs[FrameNum_out].get()), want_frame);
  EXPECT_EQ(bits(values<float>(r.outputs[P_Add_out].get())), bits(want_add));
  EXPECT_EQ(embedded::dims_of(r.outputs[Coord_out].get()), (std::vector<size_t>{M, size_t(s.D)}));

  // Rows that stand for themselves come out unchanged.
  const auto x = values<float>(r.outputs[Coord_out].get());
  const auto xse = values<float>(r.outputs[Coord_SE_out].get());
  for (size_t o = 0; o < M; ++o) {
    if (want_count[o] != 1) continue;
    for (int d = 0; d < s.D; ++d) {
      EXPECT_FLOAT_BITS(x[o + d * M], s.x[s.rows[o] + d * N]) << "row " << o;
      EXPECT_FLOAT_BITS(xse[o + d * M], se[s.rows[o] + d * N]) << "row " << o;
    }
  }
  EXPECT_EQ(values<float>(r.outputs[P_Ave_out].get()), std::vector<float>{0.0f});
  EXPECT_EQ(values<float>(r.outputs[P_Ave_SE_out].get()), std::vector<float>{0.0f});
}

INSTANTIATE_TEST_SUITE_P(Table, TrailFuseScenarios, ::testing::ValuesIn(kScenarios), CaseName());

TEST(TrailFuseValues, TwoRowMergeGivesTheirPositionAndSigmaOverRootTwo) {
  const auto in = inputs(0.01, 2, {1.5f, 1.5f, 2.25f, 2.25f}, {0.1f, 0.1f, 0.1f, 0.1f}, {1, 2}, 0.5, 1, 10);
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(bits(values<float>(r.outputs[Coord_out].get())), (std::vector<uint32_t>{bits(1.5f), bits(2.25f)}));
  // 0.1 / sqrt(2) = 0.0707107 to single precision.
  const float sigma = values<float>(r.outputs[Coord_SE_out].get())[0];
  EXPECT_FLOAT_BITS(sigma, from_bits(0x3d90d0c3));
  EXPECT_NEAR(sigma, 0.1 / std::sqrt(2.0), 1e-8);
  EXPECT_EQ(values<uint32_t>(r.outputs[FrameNum_out].get()), std::vector<uint32_t>{2});
}

TEST(TrailFuseValues, ChainCarriesTheWeightedMeanOfEveryMember) {
  const auto in = inputs(0, 1, {0, 1, 1.4f}, {0.1f, 0.2f, 0.3f}, {1, 2, 3}, 2, 1, 10);
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  float m1[1], s1[1], m2[1], s2[1];
  const float x[3] = {0, 1, 1.4f}, se[3] = {0.1f, 0.2f, 0.3f};
  locmex::Weighted_ave(&x[0], &se[0], &x[1], &se[1], 1, m1, s1);
  locmex::Weighted_ave(m1, s1, &x[2], &se[2], 1, m2, s2);
  EXPECT_FLOAT_BITS(values<float>(r.outputs[Coord_out].get())[0], m2[0]);
  EXPECT_FLOAT_BITS(values<float>(r.outputs[Coord_SE_out].get())[0], s2[0]);
  EXPECT_EQ(values<uint32_t>(r.outputs[NumConnected_out].get()), std::vector<uint32_t>{3});
}

// Pairs whose p-value is NaN: each stays its own row, with its input values, whatever
// LOS. Two rows one frame apart, 0.02 apart on the first axis; sigmas per row and axis.
struct NaNPair {
  const char* name;
  double los;
  float x0, se00, se01, se10, se11;  // row 0's first coordinate; sigmas (row, axis)
  bool merges;
};

const float kInfinity = std::numeric_limits<float>::infinity();

// clang-format off
const NaNPair kNaNPairs[] = {
    {"ZeroSigma", 0.01, 1, 0, 0.05f, 0.05f, 0.05f, false},
    {"ZeroSigmaWithLosZero", 0, 1, 0, 0.05f, 0.05f, 0.05f, false},
    {"SigmaWhoseSquareVanishes", 0.01, 1, 1e-23f, 0.05f, 0.05f, 0.05f, false},
    {"TwoInfiniteSigmas", 0, 1, kInfinity, 0.05f, kInfinity, 0.05f, false},
    {"NaNSigma", 0, 1, kNaN, 0.05f, 0.05f, 0.05f, false},
    {"NaNCoordinate", 0.01, kNaN, 0.05f, 0.05f, 0.05f, 0.05f, false},
    {"NaNCoordinateWithLosZero", 0, kNaN, 0.05f, 0.05f, 0.05f, 0.05f, false},
    {"InfiniteCoordinate", 0, kInfinity, 0.05f, 0.05f, 0.05f, 0.05f, false},
    // One infinite sigma gives a finite p-value: the pair is tested as usual.
    {"OneInfiniteSigmaStillMerges", 0.01, 1, kInfinity, 0.05f, 0.05f, 0.05f, true},
    {"FiniteSigmasMerge", 0.01, 1, 0.05f, 0.05f, 0.05f, 0.05f, true},
};
// clang-format on

class TrailFuseNaNPValues : public ::testing::TestWithParam<NaNPair> {};

TEST_P(TrailFuseNaNPValues, NeverMerge) {
  const NaNPair& c = GetParam();
  const std::vector<float> x = {c.x0, 1.02f, 1, 1}, se = {c.se00, c.se10, c.se01, c.se11};
  // MaxDistance Inf, so that only the same-emitter test decides.
  const auto in = inputs(c.los, 2, x, se, {1, 2}, INFINITY, 1, 0);
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  if (c.merges) {
    EXPECT_EQ(values<uint32_t>(r.outputs[NumConnected_out].get()), std::vector<uint32_t>{2});
    return;
  }
  EXPECT_EQ(values<uint32_t>(r.outputs[NumConnected_out].get()), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(bits(values<float>(r.outputs[Coord_out].get())), bits(x));
  EXPECT_EQ(bits(values<float>(r.outputs[Coord_SE_out].get())), bits(se));
  EXPECT_EQ(values<uint32_t>(r.outputs[ConID_all].get()), (std::vector<uint32_t>{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Table, TrailFuseNaNPValues, ::testing::ValuesIn(kNaNPairs), CaseName());

// Long windows: the candidate, however it passes, is found deep inside the scan.
struct LongScan {
  const char* name;
  float candidate;  // first-axis position of row 37; every other later row lies far away
  double max_gap;
  uint32_t candidate_frame;
  bool merges;
};

const LongScan kLongScans[] = {
    {"NearRowFound", 0.1f, 3, 1, true},
    {"NaNRowPassedOver", kNaN, 3, 1, false},
    {"FarRowNotFound", 0.6f, 3, 1, false},
    {"RowPastTheWindowNotReached", 0.1f, 3, 9, false},
    {"LargestGapReachesIt", 0.1f, 2147483647, 2000000000, true},
    // Every row shares row 0's frame.
    {"SameFrameNotTaken", 0.1f, 3, 0, false},
};

class TrailFuseLongScans : public ::testing::TestWithParam<LongScan> {};

TEST_P(TrailFuseLongScans, FindTheCandidateInRowOrder) {
  const LongScan& c = GetParam();
  const size_t N = 60;
  std::vector<float> x(2 * N), se(2 * N, 0.1f);
  std::vector<uint32_t> frames(N, 1);
  for (size_t k = 0; k < N; ++k) x[k] = 5.0f + static_cast<float>(k), x[k + N] = 0;
  for (size_t k = 1; k < 37; ++k) frames[k] = std::min(1u, c.candidate_frame);  // frames ascend
  x[0] = 0, frames[0] = 0;
  x[37] = c.candidate, frames[37] = c.candidate_frame;
  for (size_t k = 38; k < N; ++k) frames[k] = c.candidate_frame;  // keep frames ascending
  auto in = inputs(0.01, 2, x, se, frames, 0.5, c.max_gap, 0);
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  const auto ids = values<uint32_t>(r.outputs[ConID_all].get());
  EXPECT_EQ(ids[0] == ids[37], c.merges);
  EXPECT_EQ(embedded::dims_of(r.outputs[Coord_out].get())[0], c.merges ? N - 1 : N);
}

INSTANTIATE_TEST_SUITE_P(Table, TrailFuseLongScans, ::testing::ValuesIn(kLongScans), CaseName());

// A lattice 2e-3 apart (MaxDistance 1e-3) with rows far out or not finite among it and
// no limit on the gap: nothing merges but the pairs put at one point. Each case would
// take quadratic time if those rows were candidates of every search or widened the cells.
TEST(TrailFuseFarRows, NeitherWidenTheCellsNorAreCandidatesOfEverySearch) {
  const size_t N = 20000;
  std::vector<float> x(2 * N), se(2 * N, 0.05f);
  std::vector<uint32_t> frames(N);
  for (size_t k = 0; k < N; ++k) {
    x[k] = 2e-3f * static_cast<float>(k % 150), x[k + N] = 2e-3f * static_cast<float>(k / 150);
    frames[k] = static_cast<uint32_t>(k);
  }
  for (size_t k = 0; k < N; k += 50) x[k] = INFINITY, x[k + 1 + N] = kNaN;
  for (size_t k = 2; k < N; k += 20) x[k] = (k % 40 == 2 ? 1e30f : -2e9f) * (1.0f + 0x1p-20f * k);
  for (size_t k = 7; k + 1 < N; k += 100) x[k + 1] = x[k], x[k + 1 + N] = x[k + N];  // merge
  const auto in = inputs(0.01, 2, x, se, frames, 1e-3, INFINITY, 0);
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(embedded::dims_of(r.outputs[Coord_out].get())[0], N - N / 100);
}

TEST(TrailFuseSizes, NoLocalisations) {
  auto in = inputs(0.01, 2, {}, {}, {}, 0.5, 1, 10);
  in[P_Add_in] = empty(mxSINGLE_CLASS, 0, 3);
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  const std::vector<std::vector<size_t>> dims = {{0, 2}, {0, 2}, {0, 1}, {0, 1}, {1, 1},
                                                 {1, 1}, {0, 3}, {0, 1}, {0, 1}};
  for (int s = 0; s < 9; ++s) EXPECT_EQ(embedded::dims_of(r.outputs[s].get()), dims[s]) << "output " << s + 1;
  EXPECT_EQ(embedded::class_of(r.outputs[ConID_all].get()), mxUINT32_CLASS);
  EXPECT_EQ(values<float>(r.outputs[P_Ave_out].get()), std::vector<float>{0.0f});
}

TEST(TrailFuseSizes, OneLocalisationComesOutUnchanged) {
  auto in = inputs(0.01, 3, {1, 2, 3}, {0.1f, 0.2f, 0.3f}, {7}, 0.5, 1, 41);
  in[P_Ave_in] = single_mat(1, 2, {5, 6});
  in[P_Ave_SE_in] = single_mat(1, 2, {0.5f, 0.6f});
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(values<float>(r.outputs[Coord_out].get()), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(values<float>(r.outputs[Coord_SE_out].get()), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(values<uint32_t>(r.outputs[NumConnected_out].get()), std::vector<uint32_t>{1});
  EXPECT_EQ(values<uint32_t>(r.outputs[FrameNum_out].get()), std::vector<uint32_t>{7});
  EXPECT_EQ(values<float>(r.outputs[P_Ave_out].get()), (std::vector<float>{5, 6}));
  EXPECT_EQ(values<float>(r.outputs[P_Ave_SE_out].get()), (std::vector<float>{0.5f, 0.6f}));
  EXPECT_EQ(values<uint32_t>(r.outputs[ConID_all].get()), std::vector<uint32_t>{42});
  EXPECT_EQ(values<uint32_t>(r.outputs[ConID_out].get()), std::vector<uint32_t>{42});
}

TEST(TrailFuseSizes, AddedParametersWithNoColumns) {
  auto in = inputs(0.01, 1, {0, 0, 5}, {0.1f, 0.1f, 0.1f}, {1, 2, 3}, 0.5, 1, 10);
  in[P_Add_in] = empty(mxSINGLE_CLASS, 3, 0);
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(embedded::dims_of(r.outputs[P_Add_out].get()), (std::vector<size_t>{2, 0}));
  EXPECT_EQ(values<uint32_t>(r.outputs[NumConnected_out].get()), (std::vector<uint32_t>{2, 1}));
}

// P_Ave_in with no rows or no columns is absent: placeholders out, and P_Ave_SE_in is not
// looked at (here it would fail every check).
class TrailFuseAbsentAverages : public ::testing::TestWithParam<std::vector<size_t>> {};

TEST_P(TrailFuseAbsentAverages, GiveZeroPlaceholders) {
  auto in = inputs(0.01, 1, {0, 0}, {0.1f, 0.1f}, {1, 2}, 0.5, 1, 10);
  in[P_Ave_in] = embedded::make_numeric(mxSINGLE_CLASS, GetParam());
  in[P_Ave_SE_in] = embedded::make_numeric(mxDOUBLE_CLASS, {7, 5});
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  for (int s : {P_Ave_out, P_Ave_SE_out}) {
    EXPECT_EQ(embedded::dims_of(r.outputs[s].get()), (std::vector<size_t>{1, 1}));
    EXPECT_EQ(embedded::class_of(r.outputs[s].get()), mxSINGLE_CLASS);
    EXPECT_EQ(values<float>(r.outputs[s].get()), std::vector<float>{0.0f});
  }
  EXPECT_EQ(values<uint32_t>(r.outputs[NumConnected_out].get()), std::vector<uint32_t>{2});
}

INSTANTIATE_TEST_SUITE_P(Forms, TrailFuseAbsentAverages,
                         ::testing::Values(std::vector<size_t>{0, 0}, std::vector<size_t>{2, 0},
                                           std::vector<size_t>{0, 3}, std::vector<size_t>{2, 3, 0}),
                         CaseName());

TEST(TrailFuseAverages, EveryColumnIsCombinedEvenBeyondTwo) {
  // Rows 0 and 2 merge; row 1 stays. Five columns, each with its own values and sigmas.
  const int A = 5;
  std::vector<float> ave(3 * A), avese(3 * A);
  for (int q = 0; q < A; ++q)
    for (int k = 0; k < 3; ++k) {
      ave[k + 3 * q] = static_cast<float>(10 * q + k) + 0.25f;
      avese[k + 3 * q] = 0.1f * static_cast<float>(q + k + 1);
    }
  auto in = inputs(0.01, 1, {0, 9, 0}, {0.1f, 0.1f, 0.1f}, {1, 1, 2}, 0.5, 1, 10);
  in[P_Ave_in] = single_mat(3, A, ave);
  in[P_Ave_SE_in] = single_mat(3, A, avese);
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(r.failed) << r.message;
  ASSERT_EQ(embedded::dims_of(r.outputs[P_Ave_out].get()), (std::vector<size_t>{2, size_t(A)}));
  const auto m = values<float>(r.outputs[P_Ave_out].get());
  const auto sm = values<float>(r.outputs[P_Ave_SE_out].get());
  for (int q = 0; q < A; ++q) {
    float wm, wsm;
    locmex::Weighted_ave(&ave[0 + 3 * q], &avese[0 + 3 * q], &ave[2 + 3 * q], &avese[2 + 3 * q], 1, &wm, &wsm);
    EXPECT_FLOAT_BITS(m[0 + 2 * q], ave[1 + 3 * q]) << "column " << q;  // output row 0 is input row 1
    EXPECT_FLOAT_BITS(sm[0 + 2 * q], avese[1 + 3 * q]) << "column " << q;
    EXPECT_FLOAT_BITS(m[1 + 2 * q], wm) << "column " << q;
    EXPECT_FLOAT_BITS(sm[1 + 2 * q], wsm) << "column " << q;
  }
}

// However many outputs are asked for, those created agree with a full call.
TEST(TrailFuseOutputs, OnlyRequestedOnesAreCreated) {
  const auto in = inputs(0.01, 1, {0, 5, 0, 10, 20}, std::vector<float>(5, 0.1f), {1, 1, 2, 2, 3}, 0.5, 1, 10);
  const auto full = mex_call("trail_fuse", 9, args_of(in));
  ASSERT_FALSE(full.failed) << full.message;
  for (int nlhs = 0; nlhs <= 8; ++nlhs) {
    const auto r = mex_call("trail_fuse", nlhs, args_of(in));
    ASSERT_FALSE(r.failed) << r.message;
    ASSERT_EQ(r.outputs.size(), size_t(nlhs > 1 ? nlhs : 1));
    for (size_t s = 0; s < r.outputs.size(); ++s) {
      ASSERT_TRUE(r.outputs[s]) << "nlhs " << nlhs << " output " << s + 1;
      EXPECT_EQ(embedded::dims_of(r.outputs[s].get()), embedded::dims_of(full.outputs[s].get()));
      EXPECT_EQ(values<uint32_t>(r.outputs[s].get()), values<uint32_t>(full.outputs[s].get()))
          << "nlhs " << nlhs << " output " << s + 1;
    }
  }
}

// The error table: each row breaks one valid call; some break two to pin the order.
struct ErrorCase {
  const char* name;
  void (*breaks)(std::vector<Array>&);
  const char* message;
  int nlhs;
};

std::vector<Array> valid_call() {
  auto in = inputs(0.01, 2, {0, 1, 2, 0, 1, 2}, std::vector<float>(6, 0.1f), {1, 2, 3}, 0.5, 1, 10);
  in[P_Ave_in] = single_mat(3, 1, {1, 2, 3});
  in[P_Ave_SE_in] = single_mat(3, 1, {0.1f, 0.1f, 0.1f});
  return in;
}

Array single_dims(std::vector<size_t> dims) { return embedded::make_numeric(mxSINGLE_CLASS, std::move(dims)); }
Array double_mat(size_t m, size_t n) { return embedded::make_numeric(mxDOUBLE_CLASS, {m, n}); }

const char kUsage[] =
    "Inputs are: LOS,Coord_in,Coord_SE_in,FrameNum,P_Ave_in,P_Ave_SE_in,P_Add_in,MaxDistance,MaxFrameGap,MaxConID\n";
const char kXSize[] = "Size of X must match size of X_Variance.\n";
const char kAveSize[] = "Size of P_Ave must match size of P_Ave_Variance.\n";
const char kTooLarge[] = "Inputs may have at most 2147483647 rows, columns and values each.\n";
const char kFramesDecrease[] =
    "FrameNum must not decrease: row 3 has frame 2 after frame 3 in row 2. Sort the rows by frame, e.g. [~, k] = "
    "sort(FrameNum), and index every input with k.\n";
#define AVE_FAULT                                                                                                \
  " on a row whose coordinates are finite, which would make the weighted means of its column NaN: pass ones to " \
  "take plain means.\n"

// clang-format off
const ErrorCase kErrors[] = {
    {"NineInputs", [](std::vector<Array>& in) { in.pop_back(); }, kUsage, 9},
    {"ElevenInputs", [](std::vector<Array>& in) { in.push_back(embedded::scalar(1)); }, kUsage, 9},
    {"CoordSeRows", [](std::vector<Array>& in) { in[Coord_SE_in] = single_dims({2, 2}); }, kXSize, 9},
    {"CoordSeColumns", [](std::vector<Array>& in) { in[Coord_SE_in] = single_dims({3, 1}); }, kXSize, 9},
    {"FrameNumRows", [](std::vector<Array>& in) { in[FrameNum] = uint32_col({1, 2}); },
     "Size of FrameNum must match size of X.\n", 9},
    {"FrameNumColumns", [](std::vector<Array>& in) { in[FrameNum] = embedded::make_numeric(mxUINT32_CLASS, {3, 2}); },
     "FrameNum must be N x 1.\n", 9},
    {"PAveRows", [](std::vector<Array>& in) { in[P_Ave_in] = single_dims({2, 1}); },
     "Size of P_Ave must match size of X.\n", 9},
    {"PAveSeRows", [](std::vector<Array>& in) { in[P_Ave_SE_in] = single_dims({2, 1}); }, kAveSize, 9},
    {"PAveSeColumns", [](std::vector<Array>& in) { in[P_Ave_SE_in] = single_dims({3, 2}); }, kAveSize, 9},
    {"PAddRows", [](std::vector<Array>& in) { in[P_Add_in] = single_dims({4, 1}); },
     "Size of P_Add must match size of X.\n", 9},
    {"CoordClass", [](std::vector<Array>& in) { in[Coord_in] = double_mat(3, 2); },
     "X must be comprised of single floats\n", 9},
    {"CoordSeClass", [](std::vector<Array>& in) { in[Coord_SE_in] = double_mat(3, 2); },
     "X_Variance must be comprised of single floats\n", 9},
    {"FrameNumClass", [](std::vector<Array>& in) { in[FrameNum] = int32_col({1, 2, 3}); },
     "FrameNum must be comprised of uint32\n", 9},
    {"PAveClass", [](std::vector<Array>& in) { in[P_Ave_in] = double_mat(3, 1); },
     "Parameter (weigthed ave) must be comprised of single floats\n", 9},
    {"PAveSeClass", [](std::vector<Array>& in) { in[P_Ave_SE_in] = double_mat(3, 1); },
     "Parameter_Variance (weigthed ave) must be comprised of single floats\n", 9},
    {"PAddClass", [](std::vector<Array>& in) { in[P_Add_in] = double_mat(3, 1); },
     "Parameter (Added) must be comprised of single floats\n", 9},
    {"FourAxes",
     [](std::vector<Array>& in) { in[Coord_in] = single_dims({3, 4}); in[Coord_SE_in] = single_dims({3, 4}); },
     "Maximum dimension is 3!\n", 9},
    // Order: the first failing check wins.
    {"UsageBeforeSizes", [](std::vector<Array>& in) { in[Coord_SE_in] = single_dims({2, 2}); in.pop_back(); },
     kUsage, 9},
    {"CoordSizeBeforeFrameSize",
     [](std::vector<Array>& in) { in[Coord_SE_in] = single_dims({2, 2}); in[FrameNum] = uint32_col({1}); }, kXSize, 9},
    {"SizesBeforeClasses",
     [](std::vector<Array>& in) { in[Coord_in] = double_mat(3, 2); in[P_Add_in] = single_dims({1, 1}); },
     "Size of P_Add must match size of X.\n", 9},
    {"ClassBeforeAxisCount",
     [](std::vector<Array>& in) {
       in[Coord_in] = single_dims({3, 4});
       in[Coord_SE_in] = single_dims({3, 4});
       in[FrameNum] = double_mat(3, 1);
     },
     "FrameNum must be comprised of uint32\n", 9},
    {"CoordClassBeforeFrameClass",
     [](std::vector<Array>& in) { in[Coord_in] = double_mat(3, 2); in[FrameNum] = double_mat(3, 1); },
     "X must be comprised of single floats\n", 9},
    // Refused after the size, class and axis-count checks, which all come first.
    {"AxisCountThatNarrowsToTwo",
     [](std::vector<Array>& in) {
       in[Coord_in] = single_dims({3, 4294967298u, 0});
       in[Coord_SE_in] = single_dims({3, 4294967298u, 0});
     },
     kTooLarge, 9},
    {"RowsBeyondInt32",
     [](std::vector<Array>& in) {
       in[Coord_in] = single_dims({3000000000u, 0});
       in[Coord_SE_in] = single_dims({3000000000u, 0});
       in[FrameNum] = embedded::make_numeric(mxUINT32_CLASS, {3000000000u, 1, 0});
       in[P_Ave_in] = single_dims({0, 0});
       in[P_Add_in] = single_dims({3000000000u, 0});
     },
     kTooLarge, 9},
    {"AddedValuesBeyondInt32", [](std::vector<Array>& in) { in[P_Add_in] = single_dims({3, 1000000000u, 0}); },
     kTooLarge, 9},
    {"TenOutputs", [](std::vector<Array>&) {}, "trail_fuse has at most nine outputs.\n", 10},
    {"SparseCoord", [](std::vector<Array>& in) { in[Coord_in] = embedded::make_sparse(mxSINGLE_CLASS, 3, 2, 1); },
     "Coord_in must be a dense real array.\n", 9},
    {"ComplexCoordSe",
     [](std::vector<Array>& in) { in[Coord_SE_in] = embedded::make_numeric(mxSINGLE_CLASS, {3, 2}, true); },
     "Coord_SE_in must be a dense real array.\n", 9},
    {"SparseFrameNum", [](std::vector<Array>& in) { in[FrameNum] = embedded::make_sparse(mxUINT32_CLASS, 3, 1, 0); },
     "FrameNum must be a dense real array.\n", 9},
    {"ComplexPAve", [](std::vector<Array>& in) { in[P_Ave_in] = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); },
     "P_Ave_in must be a dense real array.\n", 9},
    {"SparsePAveSe", [](std::vector<Array>& in) { in[P_Ave_SE_in] = embedded::make_sparse(mxSINGLE_CLASS, 3, 1, 3); },
     "P_Ave_SE_in must be a dense real array.\n", 9},
    {"ComplexPAdd", [](std::vector<Array>& in) { in[P_Add_in] = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); },
     "P_Add_in must be a dense real array.\n", 9},
    {"FrameNumWithoutValues",
     [](std::vector<Array>& in) { in[FrameNum] = embedded::make_numeric(mxUINT32_CLASS, {3, 1, 0}); },
     "FrameNum holds fewer values than its rows.\n", 9},
    {"CoordWithoutValues",
     [](std::vector<Array>& in) { in[Coord_in] = single_dims({3, 2, 0}); in[Coord_SE_in] = single_dims({3, 2, 0}); },
     "Coord_in holds fewer values than its rows times its columns.\n", 9},
    {"PAveSeWithoutValues", [](std::vector<Array>& in) { in[P_Ave_SE_in] = single_dims({3, 1, 0}); },
     "P_Ave_SE_in holds fewer values than its rows times its columns.\n", 9},
    {"PAddWithoutValues", [](std::vector<Array>& in) { in[P_Add_in] = single_dims({3, 1, 0}); },
     "P_Add_in holds fewer values than its rows times its columns.\n", 9},
    {"EmptyLos", [](std::vector<Array>& in) { in[LOS] = double_mat(0, 0); },
     "LOS must be a non-empty numeric array.\n", 9},
    {"EmptyMaxDistance", [](std::vector<Array>& in) { in[MaxDistance] = double_mat(1, 0); },
     "MaxDistance must be a non-empty numeric array.\n", 9},
    {"EmptyMaxFrameGap", [](std::vector<Array>& in) { in[MaxFrameGap] = embedded::make_numeric(mxUINT8_CLASS, {0, 1}); },
     "MaxFrameGap must be a non-empty numeric array.\n", 9},
    {"EmptyMaxConID", [](std::vector<Array>& in) { in[MaxConID] = double_mat(0, 0); },
     "MaxConID must be a non-empty numeric array.\n", 9},
    {"ClassCheckBeforeDenseCheck",
     [](std::vector<Array>& in) {
       in[Coord_in] = embedded::make_sparse(mxSINGLE_CLASS, 3, 2, 1);
       in[P_Add_in] = double_mat(3, 1);
     },
     "Parameter (Added) must be comprised of single floats\n", 9},
    {"ArraysBeforeScalars",
     [](std::vector<Array>& in) { in[LOS] = double_mat(0, 0); in[P_Add_in] = single_dims({3, 1, 0}); },
     "P_Add_in holds fewer values than its rows times its columns.\n", 9},
    // The values, after every check of form: frames that decrease, then standard errors
    // of averaged parameters that no weighted mean can use.
    {"FramesDecrease", [](std::vector<Array>& in) { in[FrameNum] = uint32_col({1, 3, 2}); }, kFramesDecrease, 9},
    {"FramesDecreaseAsSignedNumbers", [](std::vector<Array>& in) { in[FrameNum] = uint32_col({1, 2, 0x80000000u}); },
     "FrameNum must not decrease: row 3 has frame 2147483648 after frame 2 in row 2 (frames from 2147483648 on "
     "count as negative). Sort the rows by frame, e.g. [~, k] = sort(FrameNum), and index every input with k.\n", 9},
    {"AveErrorZero", [](std::vector<Array>& in) { in[P_Ave_SE_in] = single_mat(3, 1, {0.1f, 0, 0.1f}); },
     "P_Ave_SE_in(2, 1) is 0" AVE_FAULT, 9},
    {"AveErrorNegativeZero", [](std::vector<Array>& in) { in[P_Ave_SE_in] = single_mat(3, 1, {-0.0f, 1, 1}); },
     "P_Ave_SE_in(1, 1) is 0" AVE_FAULT, 9},
    {"AveErrorNaN", [](std::vector<Array>& in) { in[P_Ave_SE_in] = single_mat(3, 1, {1, 1, kNaN}); },
     "P_Ave_SE_in(3, 1) is NaN" AVE_FAULT, 9},
    {"AveErrorInf", [](std::vector<Array>& in) { in[P_Ave_SE_in] = single_mat(3, 1, {INFINITY, 1, 1}); },
     "P_Ave_SE_in(1, 1) is Inf" AVE_FAULT, 9},
    {"AveErrorMinusInf", [](std::vector<Array>& in) { in[P_Ave_SE_in] = single_mat(3, 1, {1, -INFINITY, 1}); },
     "P_Ave_SE_in(2, 1) is -Inf" AVE_FAULT, 9},
    {"AveErrorTooSmall", [](std::vector<Array>& in) { in[P_Ave_SE_in] = single_mat(3, 1, {1, 1, 1e-23f}); },
     "P_Ave_SE_in(3, 1) is so small that 1 / P_Ave_SE_in^2 overflows" AVE_FAULT, 9},
    {"AveErrorInSecondColumn",
     [](std::vector<Array>& in) {
       in[P_Ave_in] = single_mat(3, 2, {1, 2, 3, 4, 5, 6});
       in[P_Ave_SE_in] = single_mat(3, 2, {1, 1, 1, 1, 1, 0});
     },
     "P_Ave_SE_in(3, 2) is 0" AVE_FAULT, 9},
    // Column order: the first column's fault is named although the second's row comes first.
    {"AveErrorFirstInColumnOrder",
     [](std::vector<Array>& in) {
       in[P_Ave_in] = single_mat(3, 2, {1, 2, 3, 4, 5, 6});
       in[P_Ave_SE_in] = single_mat(3, 2, {1, 1, 0, 0, 1, 1});
     },
     "P_Ave_SE_in(3, 1) is 0" AVE_FAULT, 9},
    // A row with a coordinate that is not finite never merges: its errors are not looked at.
    {"AveErrorOnlyOnFiniteRows",
     [](std::vector<Array>& in) {
       in[Coord_in] = single_mat(3, 2, {0, 1, 2, kNaN, 1, 2});
       in[P_Ave_SE_in] = single_mat(3, 1, {0, 0.1f, 0});
     },
     "P_Ave_SE_in(3, 1) is 0" AVE_FAULT, 9},
    {"FramesBeforeAveErrors",
     [](std::vector<Array>& in) {
       in[FrameNum] = uint32_col({1, 3, 2});
       in[P_Ave_SE_in] = single_mat(3, 1, {0, 0, 0});
     },
     kFramesDecrease, 9},
    {"FormBeforeValues",
     [](std::vector<Array>& in) {
       in[FrameNum] = uint32_col({1, 3, 2});
       in[MaxConID] = double_mat(0, 0);
     },
     "MaxConID must be a non-empty numeric array.\n", 9},
};
// clang-format on

using TrailFuseErrors = ErrorTable<ErrorCase>;

TEST_P(TrailFuseErrors, RaiseTheirMessageOnlyBeforeAllocating) {
  const auto r = call("trail_fuse", GetParam().nlhs, valid_call());
  expect_error(r, "", GetParam().message);
  EXPECT_EQ(r.allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, TrailFuseErrors, ::testing::ValuesIn(kErrors), CaseName());

// What the value checks let through: equal frames, negative standard errors (squared),
// a zero standard error on a row whose coordinates are not finite (it never merges).
TEST(TrailFuseValueChecks, AcceptWhatTheyNeedNotRefuse) {
  auto in = valid_call();
  in[FrameNum] = uint32_col({4, 4, 4});
  in[Coord_in] = single_mat(3, 2, {0, 1, 2, 0, INFINITY, 2});
  in[P_Ave_SE_in] = single_mat(3, 1, {-0.5f, 0, -2});
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  EXPECT_FALSE(r.failed) << r.message;
}

TEST(TrailFuseErrors, ValidCallSucceeds) {
  const auto in = valid_call();
  const auto r = mex_call("trail_fuse", 9, args_of(in));
  EXPECT_FALSE(r.failed) << r.message;
}

}  // namespace
