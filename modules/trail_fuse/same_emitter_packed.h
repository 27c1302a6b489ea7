// pvalue's statistic (and Weighted_ave of one value) with the divisions side by side in
// SSE2 lanes: a scalar one is some sixteen divisions on two axes, one after another on the
// divider; packed they are four. Same bits as chi2_of: each lane is the same IEEE
// operation on the same operands. Only the order of a commutative operation's operands
// may differ from the compiled chi2_of, and that shows only when both operands are NaN:
// every intermediate value is an ancestor of chi2, so a chi2 that is not NaN proves none
// was, and a NaN chi2 hands the pair to chi2_of itself.
#ifndef LOCMEX_TRAIL_FUSE_SAME_EMITTER_PACKED_H
#define LOCMEX_TRAIL_FUSE_SAME_EMITTER_PACKED_H

#include <cstdint>

#include "same_emitter.h"

// LOCMEX_SCALAR_ONLY keeps to the scalar paths on any target.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LOCMEX_SCALAR_ONLY)
#define LOCMEX_TRAIL_FUSE_SSE2 1
#include <emmintrin.h>
#endif

namespace locmex {

#if defined(LOCMEX_TRAIL_FUSE_SSE2)

// chi2 from its per-axis half terms: acc = 0, then acc + (term of x1 + term of x2) axis by
// axis, then acc + acc, as pvalue adds them.
inline float packed_chi2(const float* t1, const float* t2, int32_t D) {
  float acc = 0.0f;
  for (int32_t d = 0; d < D; ++d) acc = acc + (t1[d] + t2[d]);
  return acc + acc;
}

// The statistic for D = 1..3 axes (first set x1, s1; second x2, s2): fills m and sm and
// returns chi2, all as chi2_of(x1, s1, x2, s2, D, m, sm) gives them.
template <int32_t D>
inline float chi2_packed(const float* x1, const float* s1, const float* x2, const float* s2, float* m, float* sm) {
  static_assert(D >= 1 && D <= 3, "one to three axes");
  const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  float t1[4], t2[4];
  if constexpr (D == 1) {
    // Lanes: x1/q1, x2/q2, 1/q1, 1/q2; then a/b and 1/b.
    const __m128 s = _mm_setr_ps(s1[0], s2[0], s1[0], s2[0]);
    const __m128 t = _mm_div_ps(_mm_setr_ps(x1[0], x2[0], 1.0f, 1.0f), _mm_mul_ps(s, s));
    const __m128 u = _mm_add_ps(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 1, 1)));  // lane 0: a, 2: b
    const __m128 b = _mm_shuffle_ps(u, u, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 mr = _mm_div_ps(_mm_unpacklo_ps(u, one), b);  // m, 1/b
    const __m128 mm = _mm_shuffle_ps(mr, mr, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 z = _mm_div_ps(_mm_sub_ps(_mm_setr_ps(x1[0], x2[0], 0.0f, 0.0f), mm), s);
    float l[4];
    _mm_storeu_ps(l, _mm_mul_ps(_mm_mul_ps(z, z), half));
    m[0] = _mm_cvtss_f32(mr);
    sm[0] = _mm_cvtss_f32(_mm_sqrt_ss(_mm_shuffle_ps(mr, mr, _MM_SHUFFLE(1, 1, 1, 1))));
    t1[0] = l[0];
    t2[0] = l[1];
  } else if constexpr (D == 2) {
    // Lanes: the two axes of the first set, then of the second.
    const __m128 x = _mm_setr_ps(x1[0], x1[1], x2[0], x2[1]);
    const __m128 s = _mm_setr_ps(s1[0], s1[1], s2[0], s2[1]);
    const __m128 q = _mm_mul_ps(s, s);
    const __m128 t = _mm_div_ps(x, q), r = _mm_div_ps(one, q);
    const __m128 a = _mm_add_ps(t, _mm_movehl_ps(t, t)), b = _mm_add_ps(r, _mm_movehl_ps(r, r));
    const __m128 mr = _mm_div_ps(_mm_movelh_ps(a, one), _mm_movelh_ps(b, b));  // m0, m1, 1/b0, 1/b1
    const __m128 mm = _mm_movelh_ps(mr, mr);
    const __m128 z = _mm_div_ps(_mm_sub_ps(x, mm), s);
    float l[4], o[4];
    _mm_storeu_ps(l, _mm_mul_ps(_mm_mul_ps(z, z), half));
    _mm_storeu_ps(o, _mm_sqrt_ps(mr));
    m[0] = _mm_cvtss_f32(mr);
    m[1] = _mm_cvtss_f32(_mm_shuffle_ps(mr, mr, _MM_SHUFFLE(1, 1, 1, 1)));
    sm[0] = o[2];
    sm[1] = o[3];
    t1[0] = l[0], t1[1] = l[1], t2[0] = l[2], t2[1] = l[3];
  } else {
    // Lanes: the axes; the fourth lane holds 0 with sigma 1.
    const __m128 xa = _mm_setr_ps(x1[0], x1[1], x1[2], 0.0f), xb = _mm_setr_ps(x2[0], x2[1], x2[2], 0.0f);
    const __m128 sa = _mm_setr_ps(s1[0], s1[1], s1[2], 1.0f), sb = _mm_setr_ps(s2[0], s2[1], s2[2], 1.0f);
    const __m128 qa = _mm_mul_ps(sa, sa), qb = _mm_mul_ps(sb, sb);
    const __m128 a = _mm_add_ps(_mm_div_ps(xa, qa), _mm_div_ps(xb, qb));
    const __m128 b = _mm_add_ps(_mm_div_ps(one, qa), _mm_div_ps(one, qb));
    const __m128 mv = _mm_div_ps(a, b);
    const __m128 za = _mm_div_ps(_mm_sub_ps(xa, mv), sa), zb = _mm_div_ps(_mm_sub_ps(xb, mv), sb);
    float o[4];
    _mm_storeu_ps(t1, _mm_mul_ps(_mm_mul_ps(za, za), half));
    _mm_storeu_ps(t2, _mm_mul_ps(_mm_mul_ps(zb, zb), half));
    _mm_storeu_ps(o, mv);
    m[0] = o[0], m[1] = o[1], m[2] = o[2];
    _mm_storeu_ps(o, _mm_sqrt_ps(_mm_div_ps(one, b)));
    sm[0] = o[0], sm[1] = o[1], sm[2] = o[2];
  }
  const float chi2 = packed_chi2(t1, t2, D);
  if (chi2 != chi2) return chi2_of(x1, s1, x2, s2, D, m, sm);
  return chi2;
}

// Weighted_ave(&x1, &s1, &x2, &s2, 1, &m, &sm) with its four first divisions in one.
// Every intermediate is an ancestor of m but 1 / b and its square root, which are not NaN
// when b is not; so an m that is not NaN proves the bits Weighted_ave's, and a NaN m hands
// the value to Weighted_ave.
inline void weighted_ave_packed(float x1, float s1, float x2, float s2, float& m, float& sm) {
  const __m128 s = _mm_setr_ps(s1, s2, s1, s2);
  const __m128 t = _mm_div_ps(_mm_setr_ps(x1, x2, 1.0f, 1.0f), _mm_mul_ps(s, s));
  const __m128 u = _mm_add_ps(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 1, 1)));  // lane 0: a, 2: b
  const __m128 b = _mm_shuffle_ps(u, u, _MM_SHUFFLE(2, 2, 2, 2));
  const __m128 mr = _mm_div_ps(_mm_unpacklo_ps(u, _mm_set1_ps(1.0f)), b);  // a / b, 1 / b
  m = _mm_cvtss_f32(mr);
  sm = _mm_cvtss_f32(_mm_sqrt_ss(_mm_shuffle_ps(mr, mr, _MM_SHUFFLE(1, 1, 1, 1))));
  if (m != m) Weighted_ave(&x1, &s1, &x2, &s2, 1, &m, &sm);
}

#else

inline void weighted_ave_packed(float x1, float s1, float x2, float s2, float& m, float& sm) {
  Weighted_ave(&x1, &s1, &x2, &s2, 1, &m, &sm);
}

template <int32_t D>
inline float chi2_packed(const float* x1, const float* s1, const float* x2, const float* s2, float* m, float* sm) {
  return chi2_of(x1, s1, x2, s2, D, m, sm);
}

#endif

}  // namespace locmex

#endif
