#include <gtest/gtest.h>

#include <vector>

#include "linking.h"
#include "same_emitter.h"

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

}  // namespace
