#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "linking.h"
#include "same_emitter.h"
#include "value_checks.h"

namespace {

// Two rows in frames 1 and 2; returns the merges the pass makes.
int32_t link_two(const std::vector<float>& x, int32_t D, float MaxDistance) {
  std::vector<float> se(x.size(), 0.1f);
  std::vector<uint32_t> frame = {1, 2}, id(2);
  std::vector<int32_t> scratch(locmex::link_scratch_words(2, D));
  locmex::WorkingState w;
  w.N = 2, w.D = D;
  w.x = x.data(), w.se = se.data();
  w.frame = frame.data(), w.ID = id.data(), w.scratch = scratch.data();
  return locmex::link_frames(w, 0.0f, MaxDistance, 1);
}

// dx^2 + dy^2 is 0.25 + 2^-25: its single square root rounds onto 0.5, its double one
// does not.
TEST(DistanceTest, RoundingOntoMaxDistanceDependsOnThePlatformVariant) {
  const float dx = 0x1.333334p-2f, dy = 0x1.99999cp-2f;
  EXPECT_EQ(link_two({0, dx, 0, dy}, 2, 0.5f), locmex::kDoubleVariant ? 0 : 1);
}

TEST(DistanceTest, SquareRootOfTheSumIsComparedNotTheSum) {
  // The rows are 0.424 apart; their squared distance, 0.18, is below both limits.
  EXPECT_EQ(link_two({0, 0.3f, 0, 0.3f}, 2, 0.43f), 1);
  EXPECT_EQ(link_two({0, 0.3f, 0, 0.3f}, 2, 0.42f), 0);
}

// P_Add_in may be 0 x 2147483647: with no rows the scratch stays small.
TEST(LinkScratch, NoRowsTakeLittleScratch) { EXPECT_LT(locmex::link_scratch_words(0, 3), 1000u); }

// The value checks scan in blocks: a fault at either edge of a block is found, and the
// first of two is named.
TEST(ValueChecks, FindTheFirstFaultWhereverItLies) {
  const int32_t N = 1100;
  for (int32_t at : {1, 255, 256, 257, 512, 513, 1099}) {
    std::vector<uint32_t> frame(N);
    for (int32_t k = 0; k < N; ++k) frame[k] = static_cast<uint32_t>(k + 5);
    frame[at] = 0;
    if (at + 1 < N) frame[at + 1] = 0;  // equal to the row before: no second fault
    EXPECT_EQ(locmex::first_frame_out_of_order(frame.data(), N), at) << "at " << at;
    std::vector<float> x(2 * N, 1.0f), se(2 * N, 0.5f);
    se[N + at] = 0;                                   // second column
    if (at > 1) se[N + at - 1] = 0, x[at - 1] = NAN;  // a fault on a row that never merges
    int32_t row = -1, column = -1;
    EXPECT_EQ(locmex::first_unusable_ave_error(se.data(), x.data(), N, 2, 2, row, column), locmex::AveErrorFault::zero);
    EXPECT_EQ(row, at);
    EXPECT_EQ(column, 1);
  }
  std::vector<uint32_t> ascending = {0, 0, 7, 0xFFFFFFFFu};  // 0xFFFFFFFF is -1: below 7
  EXPECT_EQ(locmex::first_frame_out_of_order(ascending.data(), 3), -1);
  EXPECT_EQ(locmex::first_frame_out_of_order(ascending.data(), 4), 3);
  EXPECT_EQ(locmex::first_frame_out_of_order(ascending.data(), 0), -1);
}

// The threshold below which an averaged parameter's standard error is refused: the
// smallest magnitude whose 1 / (v * v) is finite, found here by bisection.
TEST(ValueChecks, LeastUsableAveErrorIsWhereTheWeightOverflows) {
  uint32_t low = 0, high = 0x3F800000u;  // 1 / low^2 overflows, 1 / high^2 does not
  while (high - low > 1) {
    const uint32_t mid = low + (high - low) / 2;
    float v;
    std::memcpy(&v, &mid, 4);
    if (1.0f / (v * v) <= FLT_MAX)
      high = mid;
    else
      low = mid;
  }
  EXPECT_EQ(high, locmex::kLeastUsableAveErrorBits);
}

}  // namespace
