#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "binning_cases.h"
#include "case_name.h"
#include "equalise_oracle.h"
#include "float_bits.h"
#include "histogram.h"

using namespace locmex_test;

namespace {

TEST(BinCoordinate, Table) {
  for (const BinCase& c : binning_cases()) {
    EXPECT_EQ(locmex::bin_coordinate(c.v, c.n), c.bin) << "v = " << hex(c.v) << ", n = " << c.n;
    EXPECT_EQ(bin_reference(c.v, c.n), c.bin) << "reference, v = " << hex(c.v);
  }
}

// Random bit patterns reach every exponent, NaN payloads and denormals.
TEST(BinCoordinate, MatchesTheRuleOnRandomBitPatterns) {
  const uint32_t seed = 20261222;
  std::mt19937 rng(seed);
  const int32_t sizes[] = {1, 2, 7, 2560, 65536, 2147483647};
  for (int i = 0; i < 200000; ++i) {
    const float v = from_bits(static_cast<uint32_t>(rng()));
    const int32_t n = sizes[i % 6];
    ASSERT_EQ(locmex::bin_coordinate(v, n), bin_reference(v, n)) << "seed " << seed << ", v = " << hex(v);
  }
}

// The floor taken in double after widening: the same bin for every float.
TEST(BinCoordinate, WidenedFloorGivesTheSameBins) {
  for (const BinCase& c : binning_cases())
    EXPECT_EQ(locmex::bin_coordinate_widened(c.v, c.n), c.bin) << "v = " << hex(c.v) << ", n = " << c.n;
  const uint32_t seed = 1985;
  std::mt19937 rng(seed);
  const int32_t sizes[] = {1, 3, 256, 16777217, 2147483647};
  for (int i = 0; i < 200000; ++i) {
    const float v = from_bits(static_cast<uint32_t>(rng()));
    const int32_t n = sizes[i % 5];
    ASSERT_EQ(locmex::bin_coordinate_widened(v, n), locmex::bin_coordinate(v, n))
        << "seed " << seed << ", v = " << hex(v);
  }
}

// The vectorised indices against the scalar rule: random bit patterns on both axes, sizes
// past 2^24 (where a float clamp would round) and products near 2^31, counts that leave
// a tail after the groups of four.
TEST(PixelIndices, MatchBinCoordinateOnEachAxis) {
  const uint32_t seed = 4242;
  std::mt19937 rng(seed);
  const struct {
    int32_t a, b;
  } sizes[] = {{1, 1}, {5, 3}, {2560, 2560}, {16777217, 1}, {1, 2147483647}, {46340, 46341}, {65535, 32768}};
  for (const auto& s : sizes) {
    for (int32_t m : {0, 1, 3, 4, 7, 1000}) {
      std::vector<float> A(m), B(m);
      for (int32_t k = 0; k < m; ++k) {
        const uint32_t r = static_cast<uint32_t>(rng());
        // Half raw bit patterns, half in-range values near the edges.
        A[k] = r & 1 ? from_bits(static_cast<uint32_t>(rng())) : static_cast<float>(rng() % (uint32_t(s.a) + 2)) - 0.5f;
        B[k] = r & 2 ? from_bits(static_cast<uint32_t>(rng())) : static_cast<float>(rng() % (uint32_t(s.b) + 2)) - 0.5f;
      }
      std::vector<int32_t> out(m + 1, -7);
      locmex::pixel_indices(A.data(), B.data(), m, s.a, s.b, out.data());
      for (int32_t k = 0; k < m; ++k)
        ASSERT_EQ(out[k], locmex::bin_coordinate(A[k], s.a) + s.a * locmex::bin_coordinate(B[k], s.b))
            << "sizes " << s.a << " x " << s.b << ", A = " << hex(A[k]) << ", B = " << hex(B[k]) << ", seed " << seed;
      EXPECT_EQ(out[m], -7) << "wrote past m";
    }
  }
}

// The voxel indices four at a time against the scalar rule, through the counts: random bit
// patterns on every axis, sizes past 2^24 (where a float clamp would round), counts that
// leave a tail after the groups of four, each arithmetic.
TEST(BinPoints3d, LanesMatchBinCoordinateOnEachAxis) {
  const uint32_t seed = 31337;
  std::mt19937 rng(seed);
  const struct { int32_t x, y, z; } sizes[] = {{1, 1, 1}, {5, 3, 7}, {64, 33, 17}, {16777217, 1, 1}, {1, 2, 8388609}};
  for (const auto& s : sizes) {
    for (int32_t N : {1, 3, 4, 7, 1001}) {
      if (int64_t(s.x) * s.y * s.z > (1 << 20) && N != 1001) continue;  // the large volumes once
      std::vector<float> X(N), Y(N), Z(N);
      auto coordinate = [&](int32_t n) {
        return rng() & 1 ? from_bits(static_cast<uint32_t>(rng()))
                         : static_cast<float>(rng() % (uint32_t(n) + 2)) - 0.5f;
      };
      std::vector<uint16_t> want(size_t(s.x) * s.y * s.z, 0);
      for (int32_t i = 0; i < N; ++i) {
        X[i] = coordinate(s.x), Y[i] = coordinate(s.y), Z[i] = coordinate(s.z);
        ++want[bin_reference(X[i], s.x) +
               size_t(s.x) * (bin_reference(Y[i], s.y) + size_t(s.y) * bin_reference(Z[i], s.z))];
      }
      for (int arithmetic = 0; arithmetic < 4; ++arithmetic) {
        std::vector<uint16_t> counts(want.size(), 0);
        locmex::bin_points_3d(X.data(), Y.data(), Z.data(), N, s.x, s.y, s.z, counts.data(), nullptr, nullptr, nullptr,
                              {(arithmetic & 1) != 0, (arithmetic & 2) != 0});
        ASSERT_TRUE(counts == want) << s.x << " x " << s.y << " x " << s.z << ", N = " << N << ", arithmetic "
                                    << arithmetic << ", seed " << seed;
      }
    }
  }
}

// The path is chosen from the localisations: grouping only for scattered hits over counts
// past the caches, sooner when the levels are counted on the way; never for small jobs.
TEST(BinPoints, GroupingIsChosenForScatteredHitsOnly) {
  const uint32_t seed = 6174;
  std::mt19937 rng(seed);
  const int32_t N = 200000;
  std::vector<float> X(N), Y(N), Z(N), spot(N);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int32_t i = 0; i < N; ++i) X[i] = unit(rng), Y[i] = unit(rng), Z[i] = unit(rng), spot[i] = 1.0f + unit(rng);
  auto scaled = [](std::vector<float> v, float by) {
    for (float& x : v) x *= by;
    return v;
  };
  const struct {
    const char* name;
    int32_t size;
    bool scattered, levels, grouped;
  } cases[] = {
      {"scattered over a large image", 6000, true, false, true},
      {"in a few pixels of a large image", 6000, false, false, false},
      {"scattered over an image the caches hold", 2000, true, false, false},
      {"scattered, levels on the way", 2000, true, true, true},
      {"in a few pixels, levels on the way", 2000, false, true, false},
      {"scattered over a small image", 500, true, true, false},
  };
  for (const auto& c : cases) {
    const std::vector<float> A = c.scattered ? scaled(X, float(c.size)) : spot;
    const std::vector<float> B = c.scattered ? scaled(Y, float(c.size)) : spot;
    const int64_t all = locmex::blocked_scratch_entries(N, int64_t(c.size) * c.size);
    EXPECT_EQ(locmex::pixel_scratch_entries(A.data(), B.data(), N, c.size, c.size, c.levels), c.grouped ? all : 0)
        << c.name << ", seed " << seed;
    // The same image as a volume of c.size / 100 planes of 100 rows.
    const int32_t planes = c.size / 100;
    const std::vector<float> C = c.scattered ? scaled(Z, float(planes)) : spot;
    const std::vector<float> rows = c.scattered ? scaled(Y, 100.0f) : spot;
    const int64_t all3 = locmex::blocked_scratch_entries(N, int64_t(c.size) * 100 * planes);
    EXPECT_EQ(locmex::voxel_scratch_entries(A.data(), rows.data(), C.data(), N, c.size, 100, planes, c.levels),
              c.grouped ? all3 : 0)
        << c.name << " in 3D, seed " << seed;
  }
}

Equalised equalise(std::vector<uint16_t> counts, locmex::LevelScale scale = locmex::LevelScale::single_precision) {
  std::vector<int32_t> histogram(locmex::kLevelHistogramSize, 0);
  const int32_t cells = static_cast<int32_t>(counts.size());
  std::vector<uint32_t> marks(static_cast<size_t>(locmex::occupancy_words(cells)) + 1, 0xdeadbeefu);
  const int32_t top = locmex::count_levels(counts.data(), cells, histogram.data(), marks.data());
  EXPECT_EQ(marks.back(), 0xdeadbeefu) << "marks written past occupancy_words";
  std::vector<float> cumulative(static_cast<size_t>(top) + 1, -1.0f);
  std::vector<float> levels(counts.size(), 0.0f);
  locmex::equalise_counts(counts.data(), levels.data(), cells, histogram.data(), top, cumulative.data(), marks.data(),
                          scale);
  return {counts, levels};
}

struct EqualiseCase {
  const char* name;
  std::vector<uint16_t> counts;
  std::vector<uint16_t> want_counts;
  std::vector<float> want_levels;
};

class Equalisation : public ::testing::TestWithParam<EqualiseCase> {};

TEST_P(Equalisation, GivesTheLevels) {
  const EqualiseCase& c = GetParam();
  const Equalised got = equalise(c.counts);
  EXPECT_EQ(got.counts, c.want_counts);
  EXPECT_EQ(bits(got.levels), bits(c.want_levels));
}

const float kNaN = std::nanf("");
// 0/0 gives the processor's default NaN: sign bit set on x86-64, clear on ARM.
#if defined(__aarch64__) || defined(_M_ARM64)
const float kDefaultNaN = from_bits(0x7fc00000u);
#else
const float kDefaultNaN = from_bits(0xffc00000u);
#endif

INSTANTIATE_TEST_SUITE_P(
    Examples, Equalisation,
    ::testing::Values(EqualiseCase{"TwoLevels", {0, 1, 1, 2}, {0, 511, 511, 1023}, {0.0f, 511.5f, 511.5f, 1023.0f}},
                      // One occupied cell: 0 * 1023 / 0 is NaN, whose integer conversion keeps no low bits.
                      EqualiseCase{"SingleCell", {0, 3}, {0, 0}, {0.0f, kDefaultNaN}},
                      EqualiseCase{"AllEqual", {5, 5, 5}, {1023, 1023, 1023}, {1023.0f, 1023.0f, 1023.0f}},
                      EqualiseCase{"Ramp", {1, 2, 3, 4}, {0, 341, 682, 1023}, {0.0f, 341.0f, 682.0f, 1023.0f}},
                      EqualiseCase{"Empty", {0, 0, 0}, {0, 0, 0}, {0.0f, 0.0f, 0.0f}},
                      // Counts of 1023 and more: past the 1023-entry tables of the literal walk.
                      EqualiseCase{"CountOf1023", {1023, 1, 0}, {1023, 0, 0}, {1023.0f, 0.0f, 0.0f}},
                      EqualiseCase{"LargestCount", {65535, 7, 7}, {1023, 511, 511}, {1023.0f, 511.5f, 511.5f}},
                      // 65537 hits wrapped to 1: the counts no longer add up to the localisations.
                      EqualiseCase{"Wrapped", {1, 2, 0}, {0, 1023, 0}, {0.0f, 1023.0f, 0.0f}},
                      // 65536 hits wrapped to 0: nothing is left to equalise.
                      EqualiseCase{"WrappedToZero", {0, 0}, {0, 0}, {0.0f, 0.0f}}),
    CaseName());

// The 1023-entry walk, literally: valid while counts stay below 1023 and add up to N.
Equalised equalise_reference(std::vector<uint16_t> counts, int32_t N) {
  std::vector<int32_t> h(1023, 0);
  std::vector<float> c(1023, 0.0f);
  for (uint16_t v : counts)
    if (v) ++h[v];
  c[0] = 0.0f;
  int32_t M = 0;
  if (N > 0) {
    int32_t S = 0, i = 1;
    for (;;) {
      c[i] = c[i - 1] + static_cast<float>(h[i]);
      S = S + i * h[i];
      const int32_t t = i;
      i = i + 1;
      if (S >= N) {
        M = locmex::trunc_to_int32(c[t]);
        break;
      }
    }
  }
  const float d = static_cast<float>(M - 1);
  std::vector<float> levels(counts.size(), 0.0f);
  for (size_t p = 0; p < counts.size(); ++p) {
    const uint16_t v = counts[p];
    if (!v) continue;
    const float e = ((c[v] - 1.0f) * 1023.0f) / d;
    levels[p] = e;
    counts[p] = static_cast<uint16_t>(locmex::trunc_to_int32(e));
  }
  return {counts, levels};
}

TEST(Equalisation, MatchesTheLiteralWalkWhereItApplies) {
  const uint32_t seed = 7;
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 300; ++trial) {
    const int cells = 1 + static_cast<int>(rng() % 400);
    const int top = 1 + static_cast<int>(rng() % 1022);
    std::vector<uint16_t> counts(cells);
    int32_t N = 0;
    for (auto& v : counts) {
      v = (rng() % 3 == 0) ? 0 : static_cast<uint16_t>(1 + rng() % top);
      N += v;
    }
    const Equalised want = equalise_reference(counts, N);
    const Equalised got = equalise(counts);
    ASSERT_EQ(got.counts, want.counts) << "seed " << seed << ", trial " << trial;
    ASSERT_EQ(bits(got.levels), bits(want.levels)) << "seed " << seed << ", trial " << trial;
  }
}

// The extended scale rounds the same quotient once while (C - 1) * 1023 stays below 2^24.
TEST_P(Equalisation, ExtendedScaleGivesTheSameLevelsOnSmallImages) {
  const EqualiseCase& c = GetParam();
  const Equalised got = equalise(c.counts, locmex::LevelScale::extended_precision);
  EXPECT_EQ(got.counts, c.want_counts);
  // Only the i386 build takes this path; elsewhere long double is another format, whose
  // 0/0 makes a NaN of its own.
  ASSERT_EQ(got.levels.size(), c.want_levels.size());
  for (size_t k = 0; k < got.levels.size(); ++k) {
    if (std::isnan(c.want_levels[k]))
      EXPECT_TRUE(std::isnan(got.levels[k])) << "cell " << k;
    else
      EXPECT_EQ(bits(got.levels[k]), bits(c.want_levels[k])) << "cell " << k;
  }
}

// The cell-by-cell oracle on images with whole words of occupancy marks and a tail, any
// density of zeros, counts on both sides of the per-lane tables (256) and of the
// 1023-entry walk.
TEST(Equalisation, MatchesTheCellByCellFormula) {
  const uint32_t seed = 2718;
  std::mt19937 rng(seed);
  const double zero_shares[] = {0.0, 0.3, 0.9, 0.995, 1.0};
  const uint32_t tops[] = {3, 255, 256, 1100, 65535};
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t cells = static_cast<int32_t>(1 + rng() % 3000);
    const double zeros = zero_shares[trial % 5];
    const uint32_t top = tops[(trial / 5) % 5];
    std::vector<uint16_t> counts(cells);
    for (auto& v : counts)
      v = std::uniform_real_distribution<double>(0, 1)(rng) < zeros ? 0 : static_cast<uint16_t>(1 + rng() % top);
    const Equalised want = equalise_oracle(counts);
    const Equalised got = equalise(counts);
    ASSERT_EQ(got.counts, want.counts) << "seed " << seed << ", trial " << trial << ", " << cells << " cells";
    ASSERT_EQ(bits(got.levels), bits(want.levels)) << "seed " << seed << ", trial " << trial;
  }
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
uint16_t x87_control() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void set_x87_control(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

// A host that leaves the x87 at 24-bit precision: the extended scale still evaluates in
// 64 bits, and the host's setting is back afterwards. 24433 cells of count 1 and 7777 of
// count 2: 1023 * 24432 / 32210 is 776 - 1/32210, whose extended quotient rounds below 776.
TEST(Equalisation, ExtendedScaleSetsAndRestoresTheX87Precision) {
  std::vector<uint16_t> counts(24434 + 7777, 2);
  std::fill(counts.begin(), counts.begin() + 24434, 1);
  const uint16_t saved = x87_control();
  const uint16_t single = static_cast<uint16_t>(saved & ~0x0300);
  set_x87_control(single);
  const Equalised got = equalise(counts, locmex::LevelScale::extended_precision);
  const uint16_t after = x87_control();
  set_x87_control(saved);
  EXPECT_EQ(after, single);
  EXPECT_EQ(bits(got.levels[0]), 0x4441ffffu);
  EXPECT_EQ(got.counts[0], 775);
  EXPECT_EQ(bits(equalise(counts).levels[0]), 0x44420000u) << "single precision";
}
#endif

TEST(Equalisation, CountsOnlyWhenNoLevelsAreWanted) {
  // 0, 1, 1, 2 over four cells, then repeated over a whole word of marks and a tail.
  for (int32_t cells : {4, 260}) {
    std::vector<uint16_t> counts(cells);
    for (int32_t p = 0; p < cells; ++p) counts[p] = static_cast<uint16_t>(p % 4 == 3 ? 2 : p % 4 != 0);
    const Equalised with_levels = equalise(counts);
    std::vector<int32_t> histogram(locmex::kLevelHistogramSize, 0);
    std::vector<uint32_t> marks(static_cast<size_t>(locmex::occupancy_words(cells)) + 1);
    const int32_t top = locmex::count_levels(counts.data(), cells, histogram.data(), marks.data());
    std::vector<float> cumulative(top + 1);
    locmex::equalise_counts(counts.data(), nullptr, cells, histogram.data(), top, cumulative.data(), marks.data(),
                            locmex::LevelScale::single_precision);
    EXPECT_EQ(counts, with_levels.counts) << cells << " cells";
    if (cells == 4) {
      EXPECT_EQ(counts, (std::vector<uint16_t>{0, 511, 511, 1023}));
    }
  }
}

TEST(BinPoints2d, CountsEveryLocalisationAndWraps) {
  // 5 x 4 image: pixel (row 2, column 3) is element 17.
  std::vector<uint16_t> counts(20, 0);
  const std::vector<float> X = {2.5f, 2.0f, -7.0f, 99.0f};
  const std::vector<float> Y = {3.2f, 3.9f, 0.5f, kNaN};
  locmex::bin_points_2d(X.data(), Y.data(), 4, 5, 4, counts.data(), nullptr, nullptr, nullptr);
  std::vector<uint16_t> want(20, 0);
  want[17] = 2;
  want[0] = 1;
  want[4] = 1;
  EXPECT_EQ(counts, want);

  std::vector<float> same(65537, 0.5f);
  std::vector<uint16_t> one(1, 0);
  locmex::bin_points_2d(same.data(), same.data(), 65536, 1, 1, one.data(), nullptr, nullptr, nullptr);
  EXPECT_EQ(one[0], 0);
  locmex::bin_points_2d(same.data(), same.data(), 65537, 1, 1, one.data(), nullptr, nullptr, nullptr);
  EXPECT_EQ(one[0], 1);
}

// Grouping by tile must not change a count: more points than one block, special values,
// and a pixel that wraps.
TEST(BinPoints2d, BlockedCountingMatchesThePlainLoop) {
  const int32_t sizeX = 800, sizeY = 700;
  const int32_t N = locmex::kBlockPoints + 70001;
  ASSERT_GT(locmex::blocked_scratch_entries(N, int64_t(sizeX) * sizeY), 0);
  const uint32_t seed = 99;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> where(-20.0f, 820.0f);
  std::vector<float> X(N), Y(N);
  for (int32_t i = 0; i < N; ++i) {
    X[i] = where(rng);
    Y[i] = where(rng);
    if (i % 1000 == 0) X[i] = kNaN;
    if (i % 7 == 0) X[i] = Y[i] = 3.5f;  // hundreds of thousands of hits: wraps
  }
  std::vector<uint16_t> plain(size_t(sizeX) * sizeY, 0), blocked(plain);
  std::vector<int32_t> scratch(locmex::blocked_scratch_entries(N, int64_t(sizeX) * sizeY), -1);
  locmex::bin_points_2d(X.data(), Y.data(), N, sizeX, sizeY, plain.data(), nullptr, nullptr, nullptr);
  locmex::bin_points_2d(X.data(), Y.data(), N, sizeX, sizeY, blocked.data(), scratch.data(), nullptr, nullptr);
  EXPECT_EQ(plain, blocked) << "seed " << seed;
}

// The levels counted on the way against count_levels on the finished counts, and the
// equalisation from either: the plain loop, one block and several, counts past 255,
// cells that wrap (a group whose counts all wrap back to 0 may keep its mark), images
// whose cells end inside a word of marks and inside a tile, in 2D and in 3D with each
// arithmetic.
TEST(BinPoints, CountTheLevelsOnTheWayAsCountLevelsDoes) {
  const uint32_t seed = 1729;
  std::mt19937 rng(seed);
  const struct {
    const char* name;
    int32_t sizeA, sizeB, sizeC, N;
  } jobs[] = {
      {"plain loop", 70, 50, 1, 20000},        {"plain loop in a large volume", 100, 100, 100, 30000},
      {"one block", 1000, 777, 1, 400000},     {"several blocks", 3000, 2900, 1, locmex::kBlockPoints * 2 + 12345},
      {"one block in 3D", 96, 90, 71, 100000},
  };
  for (const auto& job : jobs) {
    const int64_t cells = int64_t(job.sizeA) * job.sizeB * job.sizeC;
    std::vector<float> A(job.N), B(job.N), C(job.N);
    std::uniform_real_distribution<float> where(-3.0f, static_cast<float>(job.sizeA) + 3.0f);
    for (int32_t i = 0; i < job.N; ++i) {
      A[i] = where(rng), B[i] = where(rng) * job.sizeB / job.sizeA, C[i] = where(rng) * job.sizeC / job.sizeA;
      if (i % 16 == 0) A[i] = B[i] = C[i] = 0.5f + static_cast<float>(i % 3);  // counts past 255
      if (i % 1013 == 0) A[i] = kNaN;
    }
    // 65536 more hits on one cell of its own group: it wraps back to 0.
    for (int32_t k = 0; k < 65536 && job.N > 70000; ++k) A[k] = B[k] = C[k] = 40.5f;
    for (int arithmetic = 0; arithmetic < (job.sizeC > 1 ? 4 : 1); ++arithmetic) {
      SCOPED_TRACE(std::string(job.name) + ", arithmetic " + std::to_string(arithmetic) + ", seed " +
                   std::to_string(seed));
      const int64_t entries = locmex::blocked_scratch_entries(job.N, cells);
      EXPECT_EQ(entries > 0, std::string(job.name).find("plain") == std::string::npos);
      std::vector<int32_t> scratch(static_cast<size_t>(entries));
      std::vector<uint16_t> counts(static_cast<size_t>(cells), 0);
      std::vector<int32_t> histogram(locmex::kLevelHistogramSize, 0), want_histogram(histogram);
      const int32_t n_cells = static_cast<int32_t>(cells);
      const size_t words = static_cast<size_t>(locmex::occupancy_words(n_cells));
      std::vector<uint32_t> marks(words, 0), want_marks(words, 0);
      int32_t* s = entries ? scratch.data() : nullptr;
      if (job.sizeC > 1) {
        locmex::bin_points_3d(A.data(), B.data(), C.data(), job.N, job.sizeA, job.sizeB, job.sizeC, counts.data(), s,
                              histogram.data(), marks.data(), {(arithmetic & 1) != 0, (arithmetic & 2) != 0});
      } else {
        locmex::bin_points_2d(A.data(), B.data(), job.N, job.sizeA, job.sizeB, counts.data(), s, histogram.data(),
                              marks.data());
      }
      const int32_t want_top = locmex::count_levels(counts.data(), n_cells, want_histogram.data(), want_marks.data());
      EXPECT_EQ(locmex::largest_level(histogram.data()), want_top);
      EXPECT_GT(want_top, 255);
      EXPECT_EQ(histogram, want_histogram);
      size_t extra = 0;
      for (size_t w = 0; w < words; ++w) {
        ASSERT_EQ(marks[w] & want_marks[w], want_marks[w]) << "an occupied group without its mark, word " << w;
        extra += marks[w] != want_marks[w];
      }
      EXPECT_LE(extra, 1u) << "marks beyond the wrapped cell's group";
      std::vector<uint16_t> via_binning = counts, via_pass = counts;
      std::vector<float> levels_binning(counts.size(), 0.0f), levels_pass(counts.size(), 0.0f);
      std::vector<float> cumulative(static_cast<size_t>(want_top) + 1);
      locmex::equalise_counts(via_binning.data(), levels_binning.data(), n_cells, histogram.data(), want_top,
                              cumulative.data(), marks.data(), locmex::LevelScale::single_precision);
      locmex::equalise_counts(via_pass.data(), levels_pass.data(), n_cells, want_histogram.data(), want_top,
                              cumulative.data(), want_marks.data(), locmex::LevelScale::single_precision);
      EXPECT_EQ(via_binning, via_pass);
      EXPECT_EQ(bits(levels_binning), bits(levels_pass));
    }
  }
}

// A group whose only count wrapped back to 0 keeps the mark the binning gave it, and its
// cells still equalise to 0 in both outputs.
TEST(BinPoints, WrappedGroupKeepsItsMarkAndStaysZero) {
  std::vector<float> X(65537, 0.5f), Y(65537, 0.0f);
  X.back() = 100.5f;
  std::vector<uint16_t> counts(300, 0);
  std::vector<int32_t> histogram(locmex::kLevelHistogramSize, 0);
  std::vector<uint32_t> marks(static_cast<size_t>(locmex::occupancy_words(300)), 0);
  locmex::bin_points_2d(X.data(), Y.data(), 65537, 300, 1, counts.data(), nullptr, histogram.data(), marks.data());
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[100], 1);
  EXPECT_EQ(marks, (std::vector<uint32_t>{1u | 1u << 12}));
  EXPECT_EQ(locmex::largest_level(histogram.data()), 1);
  EXPECT_EQ(histogram[1], 1);
  std::vector<float> levels(300, 0.0f), cumulative(2);
  locmex::equalise_counts(counts.data(), levels.data(), 300, histogram.data(), 1, cumulative.data(), marks.data(),
                          locmex::LevelScale::single_precision);
  for (int32_t p = 0; p < 300; ++p) {
    EXPECT_EQ(counts[p], 0) << p;
    if (p != 100) {
      EXPECT_EQ(bits(levels[p]), 0u) << p;
    }
  }
  EXPECT_TRUE(std::isnan(levels[100]));
}

// Each job through its plan and one block of exactly the planned scratch, against the
// plain binning and the cell-by-cell equalisation: every path the plan can pick, and no
// word written past the block.
TEST(RenderJobs, EveryPathWithinItsScratch) {
  const uint32_t seed = 3141;
  std::mt19937 rng(seed);
  const struct {
    const char* name;
    int32_t sizeX, sizeY, sizeZ, N;
    bool equalise, by_tiles, on_the_way;
  } jobs[] = {
      {"plain loop, counts only", 300, 200, 1, 5000, false, false, false},
      {"plain loop, levels on the way", 300, 200, 1, 5000, true, false, true},
      {"plain loop, levels by a pass", 300, 200, 1, 90000, true, false, false},
      {"by tiles, levels on the way", 1024, 1024, 1, 200000, true, true, true},
      {"by tiles, counts only", 5200, 5000, 1, 70000, false, true, false},
      {"volume by tiles, levels on the way", 128, 128, 64, 200000, true, true, true},
      {"volume, levels by a pass", 40, 30, 20, 90000, true, false, false},
  };
  constexpr size_t kGuard = 16;
  constexpr int32_t kGuardWord = 0x5a5a5a5a;
  for (const auto& job : jobs) {
    SCOPED_TRACE(std::string(job.name) + ", seed " + std::to_string(seed));
    std::vector<float> X(job.N), Y(job.N), Z(job.N);
    std::uniform_real_distribution<float> unit(-0.01f, 1.01f);
    for (int32_t i = 0; i < job.N; ++i) {
      X[i] = unit(rng) * job.sizeX, Y[i] = unit(rng) * job.sizeY, Z[i] = unit(rng) * job.sizeZ;
      if (job.equalise && i % 9 == 0) X[i] = Y[i] = Z[i] = 0.5f;  // counts past 255
    }
    const size_t cells = size_t(job.sizeX) * job.sizeY * job.sizeZ;
    std::vector<uint16_t> raw(cells, 0);
    if (job.sizeZ > 1)
      locmex::bin_points_3d(X.data(), Y.data(), Z.data(), job.N, job.sizeX, job.sizeY, job.sizeZ, raw.data(), nullptr,
                            nullptr, nullptr, {false, false});
    else
      locmex::bin_points_2d(X.data(), Y.data(), job.N, job.sizeX, job.sizeY, raw.data(), nullptr, nullptr, nullptr);
    const Equalised want = job.equalise ? equalise_oracle(raw) : Equalised{raw, {}};

    const locmex::PixBinJob image{X.data(), Y.data(), job.N, job.sizeX, job.sizeY, job.equalise};
    const locmex::VoxbinJob volume{
        X.data(),  Y.data(),  Z.data(),     job.N,          job.sizeX,
        job.sizeY, job.sizeZ, job.equalise, {false, false}, locmex::LevelScale::single_precision};
    const locmex::RenderScratch plan = job.sizeZ > 1 ? locmex::voxbin_scratch(volume) : locmex::pix_bin_scratch(image);
    EXPECT_EQ(plan.blocked_entries > 0, job.by_tiles);
    EXPECT_EQ(plan.levels_on_the_way, job.on_the_way);
    ASSERT_EQ(plan.bytes % 4, 0u);
    std::vector<int32_t> scratch(plan.bytes / 4 + kGuard, 0);
    std::fill(scratch.end() - kGuard, scratch.end(), kGuardWord);
    std::vector<uint16_t> counts(cells, 0);
    std::vector<float> levels(job.equalise ? cells : 0, 0.0f);  // counts alone: no levels wanted
    float* wanted = job.equalise ? levels.data() : nullptr;
    if (job.sizeZ > 1)
      locmex::voxbin_volume(volume, plan, scratch.data(), counts.data(), wanted);
    else
      locmex::pix_bin_image(image, plan, scratch.data(), counts.data(), wanted);
    EXPECT_TRUE(counts == want.counts);
    EXPECT_TRUE(bits(levels) == bits(want.levels));
    EXPECT_TRUE(std::all_of(scratch.end() - kGuard, scratch.end(), [](int32_t w) { return w == kGuardWord; }))
        << "scratch written past its plan";
  }
}

}  // namespace
