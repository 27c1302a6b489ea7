#include "histogram.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace locmex {

namespace {

// Tiles of 2^15 counts (64 KiB), so a tile's increments stay in the L2 cache.
constexpr int32_t kTileShift = 15;

}  // namespace

int64_t blocked_scratch_entries(int32_t N, int64_t cells) {
  if (cells < (int64_t(1) << 19) || N < (1 << 16)) return 0;
  const int64_t tiles = (cells + (int64_t(1) << kTileShift) - 1) >> kTileShift;
  return 2 * int64_t(N < kBlockPoints ? N : kBlockPoints) + tiles + 1;
}

namespace {

// Counts the cells index(i), i in [0, N), either directly or grouped by tile.
template <class Index>
void count_cells(int32_t N, int64_t cells, Index index, uint16_t* counts, int32_t* scratch) {
  if (!scratch) {
    for (int32_t i = 0; i < N; ++i) ++counts[index(i)];
    return;
  }
  const int32_t tiles = static_cast<int32_t>((cells + (int64_t(1) << kTileShift) - 1) >> kTileShift);
  const int32_t block = N < kBlockPoints ? N : kBlockPoints;
  int32_t* cell = scratch;
  int32_t* grouped = scratch + block;
  int32_t* next = grouped + block;
  for (int32_t base = 0; base < N; base += block) {
    const int32_t n = N - base < block ? N - base : block;
    for (int32_t t = 0; t <= tiles; ++t) next[t] = 0;
    for (int32_t k = 0; k < n; ++k) cell[k] = index(base + k);
    for (int32_t k = 0; k < n; ++k) ++next[(cell[k] >> kTileShift) + 1];
    for (int32_t t = 1; t <= tiles; ++t) next[t] += next[t - 1];
    for (int32_t k = 0; k < n; ++k) grouped[next[cell[k] >> kTileShift]++] = cell[k];
    for (int32_t k = 0; k < n; ++k) ++counts[grouped[k]];
  }
}

}  // namespace

void bin_points_2d(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY,
                   uint16_t* counts, int32_t* scratch) {
  count_cells(
      N, int64_t(sizeX) * sizeY,
      [=](int32_t i) { return bin_coordinate(X[i], sizeX) + sizeX * bin_coordinate(Y[i], sizeY); }, counts,
      scratch);
}

void bin_points_3d(const float* X, const float* Y, const float* Z, int32_t N, int32_t sizeX, int32_t sizeY,
                   int32_t sizeZ, uint16_t* counts, int32_t* scratch) {
  count_cells(
      N, int64_t(sizeX) * sizeY * sizeZ,
      [=](int32_t i) {
        return bin_coordinate(X[i], sizeX) +
               sizeX * (bin_coordinate(Y[i], sizeY) + sizeY * bin_coordinate(Z[i], sizeZ));
      },
      counts, scratch);
}

void pixel_indices(const float* A, const float* B, int32_t m, int32_t sizeA, int32_t sizeB, int32_t* out) {
  int32_t k = 0;
#if defined(__SSE2__) || defined(_M_X64)
  // Lane by lane as bin_coordinate: max(v, 0) sends NaN and negatives to 0 (the second
  // operand wins when unordered); the truncation gives INT32_MIN from 2^31 up, cleared
  // by the sign mask; the upper clamp is done in integers, so no size is rounded.
  const __m128 zero = _mm_setzero_ps();
  const __m128i topA = _mm_set1_epi32(sizeA - 1), topB = _mm_set1_epi32(sizeB - 1);
  const __m128i stride = _mm_set1_epi32(sizeA);
  auto bin4 = [zero](__m128 v, __m128i top) {
    __m128i i = _mm_cvttps_epi32(_mm_max_ps(v, zero));
    i = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
    const __m128i over = _mm_cmpgt_epi32(i, top);
    return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, i));
  };
  for (; k + 4 <= m; k += 4) {
    const __m128i a = bin4(_mm_loadu_ps(A + k), topA);
    const __m128i b = bin4(_mm_loadu_ps(B + k), topB);
    // Low halves of the 32-bit products, even and odd lanes (SSE2 has no pmulld).
    const __m128i even = _mm_mul_epu32(b, stride);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(b, 32), stride);
    const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                               _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_add_epi32(a, product));
  }
#endif
  for (; k < m; ++k) out[k] = bin_coordinate(A[k], sizeA) + sizeA * bin_coordinate(B[k], sizeB);
}

int32_t count_levels(const uint16_t* counts, int32_t cells, int32_t* histogram) {
  // Zero cells are not levels; skipping them also keeps the common case free of a
  // store-to-load chain on one counter.
  for (int32_t p = 0; p < cells; ++p)
    if (counts[p] != 0) ++histogram[counts[p]];
  int32_t top = kLevelHistogramSize - 1;
  while (top > 0 && histogram[top] == 0) --top;
  return top;
}

void equalise_counts(uint16_t* counts, float* levels, int32_t cells, int32_t* histogram, int32_t top,
                     float* cumulative) {
  cumulative[0] = 0.0f;
  for (int32_t i = 1; i <= top; ++i) cumulative[i] = cumulative[i - 1] + static_cast<float>(histogram[i]);
  // While no count passes 1022 and the counts add up to the localisations, a walk that
  // stops once every localisation is accounted for ends exactly at the largest count, so
  // M is the cumulative value there.
  const int32_t M = trunc_to_int32(cumulative[top]);
  const float d = static_cast<float>(M - 1);
  // e depends on the count alone: evaluate it once per level, in the same operations.
  for (int32_t v = 1; v <= top; ++v) {
    const float e = ((cumulative[v] - 1.0f) * 1023.0f) / d;
    cumulative[v] = e;
    histogram[v] = static_cast<uint16_t>(trunc_to_int32(e));
  }
  if (top == 0) return;
  for (int32_t p = 0; p < cells; ++p) {
    const uint16_t v = counts[p];
    if (v == 0) continue;
    if (levels) levels[p] = cumulative[v];
    counts[p] = static_cast<uint16_t>(histogram[v]);
  }
}

}  // namespace locmex
