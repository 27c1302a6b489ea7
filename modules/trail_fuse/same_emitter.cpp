#include "same_emitter.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "locmex_numeric.h"

namespace locmex {

void Weighted_ave(const float* x1, const float* s1, const float* x2, const float* s2, int32_t n, float* m, float* sm) {
  for (int32_t i = 0; i < n; ++i) {
    const float q1 = s1[i] * s1[i];
    const float q2 = s2[i] * s2[i];
    m[i] = (x1[i] / q1 + x2[i] / q2) / (1.0f / q1 + 1.0f / q2);
    sm[i] = sqrtf(1.0f / (1.0f / q1 + 1.0f / q2));
  }
}

float chi2_of(const float* x1, const float* s1, const float* x2, const float* s2, int32_t n, float* m, float* sm) {
  Weighted_ave(x1, s1, x2, s2, n, m, sm);
  float acc = 0.0f;
  for (int32_t i = 0; i < n; ++i) acc = acc + (lognormpdf(x1[i], m[i], s1[i]) + lognormpdf(x2[i], m[i], s2[i]));
  return acc + acc;
}

float pvalue(const float* x1, const float* s1, const float* x2, const float* s2, int32_t n, float* m, float* sm) {
  const float chi2 = chi2_of(x1, s1, x2, s2, n, m, sm);
  if (n <= 0) return 1.0f;
  return 1.0f - X2_CDF(n, chi2);
}

namespace {

// The chi-square tail P(chi2 > x) for k = 1, 2, 3 degrees of freedom, in double: the
// p-value pvalue approximates (its constants differ from these by less than 2^-22).
double exact_tail(int32_t k, double x) {
  const double r = std::sqrt(x * 0.5);
  if (k == 1) return std::erfc(r);
  if (k == 2) return std::exp(-x * 0.5);
  return std::erfc(r) + std::sqrt(2.0 * x / 3.141592653589793) * std::exp(-x * 0.5);
}

float float_of_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// The first finite chi2 >= 0 (as its bit pattern) at which the tail is at most level,
// the tail falling as chi2 grows; 0x7F800000 when there is none.
uint32_t first_at_most(int32_t k, double level) {
  uint32_t lo = 0, hi = 0x7F800000u;  // the answer lies in [lo, hi]
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (exact_tail(k, static_cast<double>(float_of_bits(mid))) <= level)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

EmitterTest emitter_test(float LOS, int32_t D) {
  EmitterTest t{LOS, -1.0f, std::numeric_limits<float>::quiet_NaN()};
  if (D < 1 || D > 3) return t;
  if (LOS != LOS) {  // every p-value that is not NaN passes: all finite chi2 (infinite is left to the test)
    t.pass_max = FLT_MAX;
    return t;
  }
  const double los = static_cast<double>(LOS);
  // The tail reaches los + margin up to just below the first chi2 where it falls under it.
  const uint32_t below = first_at_most(D, std::nextafter(los + kTestMargin, -INFINITY));
  if (below > 0) t.pass_max = float_of_bits(below - 1);  // 0x7F800000 - 1 is FLT_MAX
  // Fails from the first chi2 where the tail is at most los - margin.
  const uint32_t fail = first_at_most(D, los - kTestMargin);
  if (fail < 0x7F800000u) t.fail_min = float_of_bits(fail);
  return t;
}

}  // namespace locmex
