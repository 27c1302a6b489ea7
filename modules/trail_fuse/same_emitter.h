// The same-emitter test: inverse-variance weighted means of two measurements and the
// chi-square test of whether they measure one true value per axis. Every operation is
// single precision, rounded step by step in the order written; no function checks its
// input, and zero or NaN standard errors flow through as infinities and NaN.
#ifndef LOCMEX_TRAIL_FUSE_SAME_EMITTER_H
#define LOCMEX_TRAIL_FUSE_SAME_EMITTER_H

#include <cmath>
#include <cstdint>
#include <limits>

#include "locmex_numeric.h"

namespace locmex {

// The one-degree erf and the distance comparison of the linking pass in double
// precision: the arithmetic of the Windows and macOS builds, whose rows in the module
// table set the definition; the Linux build stays in single.
#if defined(LOCMEX_TRAIL_FUSE_DOUBLE_VARIANT)
constexpr bool kDoubleVariant = true;
#else
constexpr bool kDoubleVariant = false;
#endif

// Constants given by their bit patterns. The pi-based ones come from 3.141592, not pi.
constexpr float kSqrt2 = 0x1.6a09e6p+0f;       // 0x3FB504F3
constexpr float kHalfSqrtPi = 0x1.c5bf86p-1f;  // 0x3F62DFC3
constexpr float kSqrtPi = 0x1.c5bf86p+0f;      // 0x3FE2DFC3

// For i < n: m[i] = (x1/q1 + x2/q2) / (1/q1 + 1/q2) and sm[i] = sqrt(1 / (1/q1 + 1/q2)),
// q = s * s (s are sigmas). n <= 0 writes nothing. m and sm never overlap the inputs.
void Weighted_ave(const float* x1, const float* s1, const float* x2, const float* s2, int32_t n, float* m, float* sm);

// ((x - mu) / sigma)^2 * 0.5: the negative log normal density without its normalising term.
inline float lognormpdf(float x, float mu, float sigma) {
  const float d = x - mu;
  const float z = d / sigma;
  return (z * z) * 0.5f;
}

// Chi-square P(chi2 <= x) for k = 1, 2, 3 degrees of freedom; NaN for any other k.
// Inline, so that the test of a pair with a known axis count calls its maths function
// directly.
inline float X2_CDF(int32_t k, float x) {
  switch (k) {
    case 1: {
      const float a = sqrtf(x * 0.5f);
      if (kDoubleVariant) return round_to_single(std::erf(static_cast<double>(a)));
      return erff(a);
    }
    case 2: {
      const float h = (-x) * 0.5f;
      return 1.0f - expf(h);
    }
    case 3: {
      const float r = sqrtf(x);
      const float e = erff(r / kSqrt2);
      const float t = (expf((-x) * 0.5f) * r) / kSqrt2;
      const float u = (1.0f - e) * (-kHalfSqrtPi);
      const float w = (u - t) + kHalfSqrtPi;
      return (w + w) / kSqrtPi;
    }
    default: return std::numeric_limits<float>::quiet_NaN();
  }
}

// Fills m and sm as Weighted_ave does and returns 1 - X2_CDF(n, chi2), the p-value of the
// hypothesis that both sets measure the same values, for n = 1..3. With n <= 0 there is
// nothing to contradict the hypothesis: the result is 1.
float pvalue(const float* x1, const float* s1, const float* x2, const float* s2, int32_t n, float* m, float* sm);

// pvalue's statistic alone: fills m and sm as Weighted_ave does and returns chi2, so that
// pvalue is 1 - X2_CDF(n, chi2_of(...)) for n = 1..3.
float chi2_of(const float* x1, const float* s1, const float* x2, const float* s2, int32_t n, float* m, float* sm);

// Whether a pair with p-value p passes the test at significance level LOS: p reaches
// LOS. A NaN p-value (a coordinate that is NaN or infinite, a standard error that is
// zero or whose square vanishes, two infinite ones) fails whatever LOS is: nothing then
// says the two are one emitter.
inline bool passes_test(float LOS, float p) { return p == p && !(LOS > p); }

// The test of a pair from its chi2, with the p-value's maths function called only where
// the answer is close: chi2 at most pass_max passes and chi2 at least fail_min fails,
// since the exact p-value there lies at least kTestMargin above or below LOS, and the
// computed one differs from it by a few units in the last place of a float in [0, 1]
// (below 2^-20: every rounding step and erff and expf, which every maths library gives
// far within 2^-13). Where the margin does not decide, and for a NaN chi2, the p-value is
// computed and tested as written. So the answers are those of passes_test(LOS, 1 -
// X2_CDF(D, chi2)), bit for bit.
constexpr double kTestMargin = 0x1p-12;
struct EmitterTest {
  float LOS;
  float pass_max;  // -1 when no chi2 passes on the bound alone
  float fail_min;  // NaN when no chi2 fails on the bound alone
};

// The bounds for D = 1..3 axes at level LOS, found by bisection over the floats on the
// exact p-value in double precision.
EmitterTest emitter_test(float LOS, int32_t D);

template <int32_t D>
inline bool test_passes(const EmitterTest& t, float chi2) {
  if (chi2 <= t.pass_max) return true;
  if (chi2 >= t.fail_min) return false;
  return passes_test(t.LOS, 1.0f - X2_CDF(D, chi2));
}

}  // namespace locmex

#endif
