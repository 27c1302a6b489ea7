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

float pvalue(const float* x1, const float* s1, const float* x2, const float* s2, int32_t n, float* m, float* sm) {
  Weighted_ave(x1, s1, x2, s2, n, m, sm);
  if (n <= 0) return 1.0f;
  float acc = 0.0f;
  for (int32_t i = 0; i < n; ++i) acc = acc + (lognormpdf(x1[i], m[i], s1[i]) + lognormpdf(x2[i], m[i], s2[i]));
  const float chi2 = acc + acc;
  return 1.0f - X2_CDF(n, chi2);
}

}  // namespace locmex
