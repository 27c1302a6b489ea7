// Two entries at a time for the solver's passes over whole rows: SSE2 on x86-64 (the
// modules' baseline; AVX2 is not assumed), NEON on arm64, the scalar rule elsewhere and
// under LOCMEX_SCALAR_ONLY. Each lane does the scalar rule's operations in its order,
// so every path gives the same bits.
#ifndef LOCMEX_LAP_SIMD_H
#define LOCMEX_LAP_SIMD_H

#include <cmath>
#include <cstdint>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LOCMEX_SCALAR_ONLY)
#define LOCMEX_LAP_SSE2 1
#include <emmintrin.h>
#elif (defined(__aarch64__) || defined(_M_ARM64)) && !defined(LOCMEX_SCALAR_ONLY)
#define LOCMEX_LAP_NEON 1
#include <arm_neon.h>
#endif

namespace locmex {

// The final check's test of one entry: its reduced cost r = (cc - vj) - ui below minus
// its bound, (own + rounding * sj) + (rounding * |cc - vj| + rounding * |r|).
inline bool below_bound(double c, double vj, double sj, double ui, double own, double rounding) {
  const double h = c - vj;
  const double r = h - ui;
  return r < -((own + rounding * sj) + (rounding * std::fabs(h) + rounding * std::fabs(r)));
}

// The same for entries t and t+1 of a row at once, s the scales of the prices (null:
// all 0). True where either is below.
inline bool pair_below_bound(const double* cc, const int32_t* kk, const double* v, const double* s, int32_t t,
                             double ui, double own, double rounding) {
  const int32_t j0 = kk[t], j1 = kk[t + 1];
#if defined(LOCMEX_LAP_SSE2)
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d k = _mm_set1_pd(rounding);
  const __m128d h = _mm_sub_pd(_mm_loadu_pd(cc + t), _mm_set_pd(v[j1], v[j0]));
  const __m128d r = _mm_sub_pd(h, _mm_set1_pd(ui));
  const __m128d sj = s ? _mm_set_pd(s[j1], s[j0]) : _mm_setzero_pd();
  const __m128d left = _mm_add_pd(_mm_set1_pd(own), _mm_mul_pd(k, sj));
  const __m128d right = _mm_add_pd(_mm_mul_pd(k, _mm_and_pd(h, magnitude)), _mm_mul_pd(k, _mm_and_pd(r, magnitude)));
  const __m128d bound = _mm_sub_pd(_mm_setzero_pd(), _mm_add_pd(left, right));
  return _mm_movemask_pd(_mm_cmplt_pd(r, bound)) != 0;
#elif defined(LOCMEX_LAP_NEON)
  const float64x2_t k = vdupq_n_f64(rounding);
  const float64x2_t h = vsubq_f64(vld1q_f64(cc + t), vcombine_f64(vld1_f64(v + j0), vld1_f64(v + j1)));
  const float64x2_t r = vsubq_f64(h, vdupq_n_f64(ui));
  const float64x2_t sj = s ? vcombine_f64(vld1_f64(s + j0), vld1_f64(s + j1)) : vdupq_n_f64(0.0);
  const float64x2_t left = vaddq_f64(vdupq_n_f64(own), vmulq_f64(k, sj));
  const float64x2_t right = vaddq_f64(vmulq_f64(k, vabsq_f64(h)), vmulq_f64(k, vabsq_f64(r)));
  const uint64x2_t below = vcltq_f64(r, vnegq_f64(vaddq_f64(left, right)));
  return (vgetq_lane_u64(below, 0) | vgetq_lane_u64(below, 1)) != 0;
#else
  return below_bound(cc[t], v[j0], s ? s[j0] : 0.0, ui, own, rounding) ||
         below_bound(cc[t + 1], v[j1], s ? s[j1] : 0.0, ui, own, rounding);
#endif
}

// A deferred scan's test of entries t and t+1 of a row (see scan_row): a and b point
// to the (price, distance) pairs of their columns. Bit q is set where entry t+q lies at
// or below dmin, (cc - price) - tj <= dmin, and below its column's distance.
inline uint32_t pair_at_level(const double* cc, int32_t t, const double* a, const double* b, double tj, double dmin) {
#if defined(LOCMEX_LAP_SSE2)
  const __m128d pa = _mm_loadu_pd(a), pb = _mm_loadu_pd(b);
  const __m128d dj = _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(cc + t), _mm_unpacklo_pd(pa, pb)), _mm_set1_pd(tj));
  const __m128d in = _mm_and_pd(_mm_cmple_pd(dj, _mm_set1_pd(dmin)), _mm_cmplt_pd(dj, _mm_unpackhi_pd(pa, pb)));
  return static_cast<uint32_t>(_mm_movemask_pd(in));
#elif defined(LOCMEX_LAP_NEON)
  const float64x2_t pa = vld1q_f64(a), pb = vld1q_f64(b);
  const float64x2_t dj = vsubq_f64(vsubq_f64(vld1q_f64(cc + t), vzip1q_f64(pa, pb)), vdupq_n_f64(tj));
  const uint64x2_t in = vandq_u64(vcleq_f64(dj, vdupq_n_f64(dmin)), vcltq_f64(dj, vzip2q_f64(pa, pb)));
  return static_cast<uint32_t>((vgetq_lane_u64(in, 0) & 1u) | (vgetq_lane_u64(in, 1) & 2u));
#else
  const double d0 = (cc[t] - a[0]) - tj, d1 = (cc[t + 1] - b[0]) - tj;
  return static_cast<uint32_t>((d0 <= dmin && d0 < a[1]) | ((d1 <= dmin && d1 < b[1]) << 1));
#endif
}

}  // namespace locmex

#endif
