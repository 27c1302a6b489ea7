#include "same_emitter.h"

#include <cmath>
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

float X2_CDF(int32_t k, float x) {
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

float pvalue(const float* x1, const float* s1, const float* x2, const float* s2, int32_t n, float* m, float* sm) {
  Weighted_ave(x1, s1, x2, s2, n, m, sm);
  if (n <= 0) return 1.0f;
  float acc = 0.0f;
  for (int32_t i = 0; i < n; ++i) acc = acc + (lognormpdf(x1[i], m[i], s1[i]) + lognormpdf(x2[i], m[i], s2[i]));
  const float chi2 = acc + acc;
  return 1.0f - X2_CDF(n, chi2);
}

}  // namespace locmex
