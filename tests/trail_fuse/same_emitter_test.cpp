#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "case_name.h"
#include "float_bits.h"
#include "same_emitter.h"
#include "same_emitter_packed.h"

using namespace locmex;
using namespace locmex_test;

namespace {

TEST(SameEmitterConstants, HaveTheirBitPatterns) {
  EXPECT_EQ(bits(kSqrt2), 0x3FB504F3u);
  EXPECT_EQ(bits(kHalfSqrtPi), 0x3F62DFC3u);
  EXPECT_EQ(bits(kSqrtPi), 0x3FE2DFC3u);
  // Both pi-based constants come from 3.141592, not from pi.
  EXPECT_EQ(bits(sqrtf(3.141592f)), 0x3FE2DFC3u);
  EXPECT_EQ(bits(kSqrtPi * 0.5f), 0x3F62DFC3u);
}

struct CdfCase {
  const char* name;
  int32_t k;
  float x;
  uint32_t cdf_bits;  // this build's single-precision result, pinned
  double reference;   // the exact chi-square distribution function
};

// Values at chi2 = k and the 95 % points; references from an independent double-precision
// evaluation of the chi-square distribution.
const CdfCase kCdf[] = {
    {"OneAxisAtOne", 1, 1.0f, 0x3f2ec4bd, 0.6826894921370859},
    {"TwoAxesAtTwo", 2, 2.0f, 0x3f21d2a7, 0.6321205588285577},
    {"ThreeAxesAtThree", 3, 3.0f, 0x3f1bbe74, 0.6083748237289109},
    {"OneAxis95", 1, 3.841459f, 0x3f733333, 0.9500000053468044},
    {"TwoAxes95", 2, 5.991465f, 0x3f733333, 0.9500000113222992},
    {"ThreeAxes95", 3, 7.814728f, 0x3f733333, 0.9500000021680338},
    {"OneAxisAtZero", 1, 0.0f, 0x00000000, 0.0},
    {"TwoAxesAtZero", 2, 0.0f, 0x00000000, 0.0},
    {"ThreeAxesAtZero", 3, 0.0f, 0x00000000, 0.0},
};

class ChiSquareCdf : public ::testing::TestWithParam<CdfCase> {};

TEST_P(ChiSquareCdf, MatchesPinnedBitsAndTheDistribution) {
  const CdfCase& c = GetParam();
  const float cdf = X2_CDF(c.k, c.x);
  EXPECT_FLOAT_BITS(cdf, from_bits(c.cdf_bits));
  EXPECT_NEAR(cdf, c.reference, 1e-6);
  EXPECT_NEAR(1.0f - cdf, 1.0 - c.reference, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, ChiSquareCdf, ::testing::ValuesIn(kCdf), CaseName());

TEST(ChiSquareCdf, NinetyFivePercentPointsGiveFivePercent) {
  const float x[] = {3.841459f, 5.991465f, 7.814728f};
  for (int32_t k = 1; k <= 3; ++k) {
    const float p = 1.0f - X2_CDF(k, x[k - 1]);
    EXPECT_FLOAT_BITS(p, from_bits(0x3d4cccd0)) << "k = " << k;  // 0.0500000119
  }
}

TEST(ChiSquareCdf, UndefinedDegreesGiveNaN) {
  for (int32_t k : {-1, 0, 4}) EXPECT_TRUE(std::isnan(X2_CDF(k, 1.0f))) << "k = " << k;
}

TEST(ChiSquareCdf, NaNStatisticGivesNaN) {
  for (int32_t k = 1; k <= 3; ++k) EXPECT_TRUE(std::isnan(X2_CDF(k, std::nanf("")))) << "k = " << k;
}

TEST(Lognormpdf, IsHalfTheSquaredResidual) {
  EXPECT_FLOAT_BITS(lognormpdf(3.0f, 1.0f, 0.5f), 8.0f);
  EXPECT_FLOAT_BITS(lognormpdf(1.0f, 3.0f, 0.5f), 8.0f);
  // Divided before squaring, each step rounded.
  EXPECT_FLOAT_BITS(lognormpdf(1.1f, 1.0f, 0.3f), from_bits(0x3d638e3f));
}

struct PairCase {
  const char* name;
  int32_t n;
  float x1[3], s1[3], x2[3], s2[3];
  uint32_t p_bits;
  double p_reference;  // chi-square p-value of sum (x1 - x2)^2 / (q1 + q2), in double
  uint32_t m_bits[3], sm_bits[3];
  uint32_t double_variant_p_bits = 0;  // where the double-precision one-axis erf rounds otherwise
  uint32_t aarch64_p_bits = 0;         // where aarch64's erff rounds otherwise
};

// clang-format off
const PairCase kPairs[] = {
    // Identical values: the mean is the value up to rounding and p is 1.
    {"IdenticalValues", 3, {1.3f, -2.7f, 100.1f}, {0.05f, 0.07f, 0.2f}, {1.3f, -2.7f, 100.1f},
     {0.03f, 0.07f, 0.1f}, 0x3f800000, 1.0,
     {0x3fa66666, 0xc02ccccc, 0x42c83333}, {0x3cd2bcca, 0x3d4abddd, 0x3db72dbf}},
    // Equal sigmas: the midpoint and s / sqrt(2), up to rounding.
    {"EqualSigmas", 2, {1.0f, 2.0f}, {0.1f, 0.3f}, {1.2f, 2.5f}, {0.1f, 0.3f}, 0x3e3c1c28, 0.18370118495538412,
     {0x3f8cccce, 0x40100000}, {0x3d90d0c3, 0x3e593924}},
    {"UnequalSigmasOneAxis", 1, {10.0f}, {0.05f}, {10.1f}, {0.08f}, 0x3e940aa4, 0.2891437184852844,
     {0x4120730e}, {0x3d2dab89}, 0x3e940aa6,
     // erff(0x3f3fe17f) is 0x3f35faad, correctly rounded, on aarch64; x86-64 gives 0x3f35faae.
     0x3e940aa6},
    {"UnequalSigmasThreeAxes", 3, {3.0f, 4.0f, 5.0f}, {0.1f, 0.2f, 0.3f}, {3.2f, 3.9f, 5.4f},
     {0.2f, 0.1f, 0.25f}, 0x3f0ff068, 0.5622620551575228,
     {0x40428f5c, 0x407ae148, 0x40a78dd9}, {0x3db72dbf, 0x3db72dbf, 0x3e44aa26}},
    // Zero values on every axis are exact: m = 0 and p = 1 for each axis count.
    {"ZerosOneAxis", 1, {0.0f}, {0.2f}, {0.0f}, {0.3f}, 0x3f800000, 1.0, {0}, {0x3e2a6767}},
    {"ZerosTwoAxes", 2, {0.0f, 0.0f}, {0.2f, 0.2f}, {0.0f, 0.0f}, {0.3f, 0.3f}, 0x3f800000, 1.0, {0, 0},
     {0x3e2a6767, 0x3e2a6767}},
    {"ZerosThreeAxes", 3, {0.0f, 0.0f, 0.0f}, {0.2f, 0.2f, 0.2f}, {0.0f, 0.0f, 0.0f}, {0.3f, 0.3f, 0.3f},
     0x3f800000, 1.0, {0, 0, 0}, {0x3e2a6767, 0x3e2a6767, 0x3e2a6767}},
};
// clang-format on

// The single-precision erff is the platform's own; the rows give each platform's bits.
#if defined(__aarch64__) || defined(_M_ARM64)
constexpr bool kAarch64 = true;
#else
constexpr bool kAarch64 = false;
#endif

class PValue : public ::testing::TestWithParam<PairCase> {};

TEST_P(PValue, FillsTheWeightedMeanAndTestsIt) {
  const PairCase& c = GetParam();
  float m[3], sm[3];
  const float p = pvalue(c.x1, c.s1, c.x2, c.s2, c.n, m, sm);
  uint32_t want = c.p_bits;
  if (kDoubleVariant && c.double_variant_p_bits != 0) {
    want = c.double_variant_p_bits;
  } else if (kAarch64 && c.aarch64_p_bits != 0) {
    want = c.aarch64_p_bits;
  }
  EXPECT_FLOAT_BITS(p, from_bits(want));
  EXPECT_NEAR(p, c.p_reference, 1e-6);
  for (int32_t i = 0; i < c.n; ++i) {
    EXPECT_FLOAT_BITS(m[i], from_bits(c.m_bits[i])) << "axis " << i;
    EXPECT_FLOAT_BITS(sm[i], from_bits(c.sm_bits[i])) << "axis " << i;
  }
  // Weighted_ave gives the same mean and error without the test.
  float wm[3], wsm[3];
  Weighted_ave(c.x1, c.s1, c.x2, c.s2, c.n, wm, wsm);
  for (int32_t i = 0; i < c.n; ++i) {
    EXPECT_FLOAT_BITS(wm[i], m[i]);
    EXPECT_FLOAT_BITS(wsm[i], sm[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PValue, ::testing::ValuesIn(kPairs), CaseName());

TEST(PValue, ZeroAxesWriteNothingAndGiveOne) {
  const float x[1] = {1.0f}, s[1] = {0.1f};
  float m[1] = {-7.0f}, sm[1] = {-7.0f};
  EXPECT_FLOAT_BITS(pvalue(x, s, x, s, 0, m, sm), 1.0f);
  EXPECT_FLOAT_BITS(m[0], -7.0f);
  EXPECT_FLOAT_BITS(sm[0], -7.0f);
}

TEST(WeightedAve, NonPositiveCountWritesNothing) {
  const float x[1] = {1.0f}, s[1] = {0.1f};
  for (int32_t n : {0, -3}) {
    float m[1] = {-7.0f}, sm[1] = {-7.0f};
    Weighted_ave(x, s, x, s, n, m, sm);
    EXPECT_FLOAT_BITS(m[0], -7.0f);
    EXPECT_FLOAT_BITS(sm[0], -7.0f);
  }
}

TEST(PValue, NaNOrZeroSigmaGivesNaN) {
  const float a[1] = {1.0f}, b[1] = {2.0f}, s[1] = {0.1f}, zero[1] = {0.0f}, nan[1] = {std::nanf("")};
  float m[1], sm[1];
  EXPECT_TRUE(std::isnan(pvalue(nan, s, b, s, 1, m, sm)));
  EXPECT_TRUE(std::isnan(m[0]));
  // 1/0 on both sides: inf / inf.
  EXPECT_TRUE(std::isnan(pvalue(a, zero, b, zero, 1, m, sm)));
  EXPECT_FLOAT_BITS(sm[0], 0.0f);
}

// The packed statistic against chi2_of, bit for bit, on values drawn from the edges:
// signed zeros, NaN of either sign and payload, infinities, subnormals, values whose
// squares overflow or vanish. A NaN anywhere must reach the scalar chi2_of, so the NaN
// bits too are chi2_of's; and pvalue is 1 - X2_CDF of that statistic.
template <int32_t D>
void expect_packed_equals_scalar(uint32_t seed) {
  const float values[] = {0.0f,
                          -0.0f,
                          1.0f,
                          -2.5f,
                          0.05f,
                          1e-3f,
                          3e-39f,
                          -1e-45f,
                          1e19f,
                          -3e38f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          from_bits(0x7fc00000),
                          from_bits(0xffc00000),
                          from_bits(0x7fc01234),
                          100.25f};
  const float sigmas[] = {0.05f,
                          0.1f,
                          1.0f,
                          0.0f,
                          -0.0f,
                          1e-20f,
                          1e-30f,
                          3e-39f,
                          1e19f,
                          2e19f,
                          1e30f,
                          std::numeric_limits<float>::infinity(),
                          from_bits(0x7fc00000),
                          from_bits(0xffc00000),
                          -0.07f,
                          7.5f};
  std::mt19937 rng(seed);
  for (int32_t c = 0; c < 20000; ++c) {
    float x1[3], s1[3], x2[3], s2[3];
    for (int32_t d = 0; d < D; ++d) {
      // Mostly ordinary pairs, so that the edge values meet ordinary partners too.
      x1[d] = rng() % 3 ? 10.0f * static_cast<float>(rng() % 1000) / 999.0f : values[rng() % 16];
      x2[d] = rng() % 3 ? x1[d] + static_cast<float>(rng() % 200) / 1000.0f : values[rng() % 16];
      s1[d] = rng() % 3 ? 0.01f + static_cast<float>(rng() % 100) / 1000.0f : sigmas[rng() % 16];
      s2[d] = rng() % 3 ? 0.01f + static_cast<float>(rng() % 100) / 1000.0f : sigmas[rng() % 16];
    }
    float m[3], sm[3], pm[3], psm[3];
    const float chi2 = chi2_of(x1, s1, x2, s2, D, m, sm);
    const float packed = chi2_packed<D>(x1, s1, x2, s2, pm, psm);
    ASSERT_EQ(bits(packed), bits(chi2)) << "case " << c;
    if (chi2 == chi2) {
      ASSERT_EQ(bits(pvalue(x1, s1, x2, s2, D, m, sm)), bits(1.0f - X2_CDF(D, chi2))) << "case " << c;
    }
    for (int32_t d = 0; d < D; ++d) {
      ASSERT_EQ(bits(pm[d]), bits(m[d])) << "case " << c << " axis " << d;
      ASSERT_EQ(bits(psm[d]), bits(sm[d])) << "case " << c << " axis " << d;
    }
  }
}

TEST(WeightedAvePacked, GivesWeightedAvesBitsOnEdgeValues) {
  const float values[] = {0.0f,
                          -0.0f,
                          1.0f,
                          -2.5f,
                          1e-3f,
                          3e-39f,
                          -1e-45f,
                          1e19f,
                          -3e38f,
                          1000.0f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          from_bits(0x7fc00000),
                          from_bits(0xffc00000),
                          from_bits(0x7fc01234),
                          100.25f};
  const float sigmas[] = {0.05f,
                          30.0f,
                          1.0f,
                          0.0f,
                          -0.0f,
                          1e-20f,
                          1e-30f,
                          3e-39f,
                          1e19f,
                          2e19f,
                          1e30f,
                          std::numeric_limits<float>::infinity(),
                          from_bits(0x7fc00000),
                          from_bits(0xffc00000),
                          -0.07f,
                          7.5f};
  for (const float x1 : values)
    for (const float x2 : values)
      for (const float s1 : sigmas)
        for (const float s2 : sigmas) {
          float m, sm, pm, psm;
          Weighted_ave(&x1, &s1, &x2, &s2, 1, &m, &sm);
          weighted_ave_packed(x1, s1, x2, s2, pm, psm);
          ASSERT_EQ(bits(pm), bits(m)) << hex(x1) << " " << hex(s1) << " " << hex(x2) << " " << hex(s2);
          ASSERT_EQ(bits(psm), bits(sm)) << hex(x1) << " " << hex(s1) << " " << hex(x2) << " " << hex(s2);
        }
}

TEST(Chi2Packed, GivesChi2OfsBitsOnEdgeValues) {
  expect_packed_equals_scalar<1>(1);
  expect_packed_equals_scalar<2>(2);
  expect_packed_equals_scalar<3>(3);
}

}  // namespace

// The bounds of emitter_test against the p-value computed and tested as written, on every
// float within 4096 steps of each bound, on chi2 spread over fifteen decades and on the
// edge values, for levels from -Inf to Inf and NaN. A bound placed where the computed
// p-value has not yet crossed LOS would show here, on this build's maths library.
template <int32_t D>
void expect_bounds_give_the_tests_answer(float LOS) {
  const EmitterTest t = emitter_test(LOS, D);
  const auto check = [&](float chi2) {
    ASSERT_EQ(test_passes<D>(t, chi2), passes_test(LOS, 1.0f - X2_CDF(D, chi2)))
        << "LOS " << LOS << " chi2 " << chi2 << " (" << hex(chi2) << ")";
  };
  for (const float bound : {t.pass_max, t.fail_min}) {
    if (!(bound >= 0.0f)) continue;
    for (int32_t step = -4096; step <= 4096; ++step) {
      const int64_t b = static_cast<int64_t>(bits(bound)) + step;
      if (b >= 0 && b <= 0x7F800000) check(from_bits(static_cast<uint32_t>(b)));
    }
  }
  std::mt19937 rng(static_cast<uint32_t>(D));
  for (int32_t k = 0; k < 20000; ++k)
    check(std::pow(10.0f, -10.0f + 15.0f * static_cast<float>(rng() % 100000) * 1e-5f));
  for (const float chi2 : {0.0f, 1e-45f, 1e-38f, 1.0f, 1e30f, std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    check(chi2);
}

TEST(EmitterTest, BoundsGiveTheTestsAnswer) {
  const float inf = std::numeric_limits<float>::infinity();
  for (const float LOS : {-inf, -1.0f, -1e-7f, 0.0f, 1e-30f, 1e-7f, 0.001f, 0.01f, 0.05f, 0.3173f, 0.5f, 0.99f,
                          0.9999999f, 1.0f, 1.0000001f, 2.0f, inf, std::numeric_limits<float>::quiet_NaN()}) {
    expect_bounds_give_the_tests_answer<1>(LOS);
    expect_bounds_give_the_tests_answer<2>(LOS);
    expect_bounds_give_the_tests_answer<3>(LOS);
  }
}

TEST(EmitterTest, BoundsDecideAllButANarrowBand) {
  // At the usual level nearly every chi2 is decided without the p-value's maths: the
  // band left lies around the 99 % point of each distribution, where p is within 2^-12
  // of 0.01 (chi2 within about 0.05).
  const float points[] = {6.634897f, 9.210340f, 11.344867f};
  for (int32_t D = 1; D <= 3; ++D) {
    const EmitterTest t = emitter_test(0.01f, D);
    EXPECT_LT(t.pass_max, points[D - 1]) << "D = " << D;
    EXPECT_GT(t.fail_min, points[D - 1]) << "D = " << D;
    EXPECT_LT(t.fail_min - t.pass_max, 0.15f) << "D = " << D;
  }
}
