// The binning of pix_bin and voxbin: the per-axis rule four localisations at a time, the
// counting in input order or grouped by tile, and the choice between the two from a
// sample of the localisations.
#include "binning.h"

#include <cstring>

// LOCMEX_SCALAR_ONLY keeps to the scalar paths on any target.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LOCMEX_SCALAR_ONLY)
#define LOCMEX_HISTOGRAM_SSE2 1
#include <emmintrin.h>
#elif (defined(__aarch64__) || defined(_M_ARM64)) && !defined(LOCMEX_SCALAR_ONLY)
#define LOCMEX_HISTOGRAM_NEON 1
#include <arm_neon.h>
#endif

#include "equalisation.h"

namespace locmex {

namespace {

// Below these the plain loop is as fast: the counts fit the caches, or there are too few
// localisations to pay for the grouping.
constexpr int64_t kBlockedMinCells = int64_t(1) << 19;
constexpr int32_t kBlockedMinPoints = 1 << 16;
// Tiles of 2^15 counts (64 KiB), so a tile's increments stay in the L2 cache.
constexpr int32_t kTileShift = 15;
// With the indices computed ahead, the plain loop keeps many misses in flight and is the
// faster one until the counts are far larger than the last-level cache; counting the
// levels on the way chains each hit to the one before and so needs the grouping sooner.
// Either way grouping pays only for scattered hits: fewer of the sampled ones than these
// (in 1/1024) landing on a recently hit line (pixel_reuse). Measured 10^7 localisations,
// uniform and clustered, from 2048^2 to 5600^2 pixels and 256^3 voxels, and the demo's.
constexpr int64_t kBlockedMinCellsPlain = int64_t(3) << 23;
constexpr int32_t kBlockedMaxReusePlain = 64;
constexpr int32_t kBlockedMaxReuseLevels = 384;

}  // namespace

int64_t blocked_scratch_entries(int32_t N, int64_t cells) {
  if (cells < kBlockedMinCells || N < kBlockedMinPoints) return 0;
  const int64_t tiles = (cells + (int64_t(1) << kTileShift) - 1) >> kTileShift;
  return 2 * int64_t(N < kBlockPoints ? N : kBlockPoints) + tiles + 1;
}

namespace {

// Indices the plain loop computes at a time (32 KiB): fewer, longer runs of the counting
// loop were faster than ones of 1024 or 2048, by up to a fifth on 2560^2 pixels.
constexpr int32_t kIndexChunk = 8192;

#if defined(LOCMEX_HISTOGRAM_SSE2)
// bin_coordinate lane by lane: max(v, 0) sends NaN and negatives to 0 (the second
// operand wins when unordered); the truncation gives INT32_MIN from 2^31 up, cleared by
// the sign mask; the upper clamp is done in integers, so no size is rounded.
inline __m128i bin4(__m128 v, __m128i top) {
  __m128i i = _mm_cvttps_epi32(_mm_max_ps(v, _mm_setzero_ps()));
  i = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
  const __m128i over = _mm_cmpgt_epi32(i, top);
  return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, i));
}

// Low halves of the 32-bit products, even and odd lanes (SSE2 has no pmulld).
inline __m128i multiply4(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
#elif defined(LOCMEX_HISTOGRAM_NEON)
// bin_coordinate lane by lane: a lane outside [0, 2^31), NaN included, fails one of the
// comparisons and is cleared; inside, the conversion truncates exactly as the floor.
inline int32x4_t bin4(float32x4_t v, int32x4_t top) {
  const uint32x4_t inside = vandq_u32(vcgeq_f32(v, vdupq_n_f32(0.0f)), vcltq_f32(v, vdupq_n_f32(2147483648.0f)));
  const int32x4_t k = vreinterpretq_s32_u32(vandq_u32(vreinterpretq_u32_s32(vcvtq_s32_f32(v)), inside));
  return vminq_s32(k, top);
}
#endif

// Voxel indices ix + sizeX * (iy + sizeY * iz) of localisations [0, m), each axis by
// bin_coordinate; scalar(k) gives the index of the ones after the last group of four.
template <class Scalar>
void voxel_indices(const float* X, const float* Y, const float* Z, int32_t m, int32_t sizeX, int32_t sizeY,
                   int32_t sizeZ, int32_t* out, Scalar scalar) {
  int32_t k = 0;
#if defined(LOCMEX_HISTOGRAM_SSE2)
  const __m128i topX = _mm_set1_epi32(sizeX - 1), topY = _mm_set1_epi32(sizeY - 1), topZ = _mm_set1_epi32(sizeZ - 1);
  const __m128i strideX = _mm_set1_epi32(sizeX), strideY = _mm_set1_epi32(sizeY);
  for (; k + 4 <= m; k += 4) {
    const __m128i ix = bin4(_mm_loadu_ps(X + k), topX);
    const __m128i iy = bin4(_mm_loadu_ps(Y + k), topY);
    const __m128i iz = bin4(_mm_loadu_ps(Z + k), topZ);
    const __m128i row = _mm_add_epi32(iy, multiply4(iz, strideY));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_add_epi32(ix, multiply4(row, strideX)));
  }
#elif defined(LOCMEX_HISTOGRAM_NEON)
  const int32x4_t topX = vdupq_n_s32(sizeX - 1), topY = vdupq_n_s32(sizeY - 1), topZ = vdupq_n_s32(sizeZ - 1);
  for (; k + 4 <= m; k += 4) {
    const int32x4_t ix = bin4(vld1q_f32(X + k), topX);
    const int32x4_t iy = bin4(vld1q_f32(Y + k), topY);
    const int32x4_t iz = bin4(vld1q_f32(Z + k), topZ);
    vst1q_s32(out + k, vmlaq_n_s32(ix, vmlaq_n_s32(iy, iz, sizeY), sizeX));
  }
#else
  (void)sizeX, (void)sizeY, (void)sizeZ, (void)X, (void)Y, (void)Z;
#endif
  for (; k < m; ++k) out[k] = scalar(k);
}

// Applies hit(cell) to the cells of localisations [0, N), which fill(base, m, out) writes
// for [base, base + m): in input order, or grouped by tile.
template <class Fill, class Hit>
void hit_cells(int32_t N, int64_t cells, Fill fill, Hit hit, int32_t* scratch) {
  if (!scratch) {
    int32_t cell[kIndexChunk];
    for (int32_t base = 0; base < N; base += kIndexChunk) {
      const int32_t n = N - base < kIndexChunk ? N - base : kIndexChunk;
      fill(base, n, cell);
      for (int32_t k = 0; k < n; ++k) hit(cell[k]);
    }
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
    fill(base, n, cell);
    for (int32_t k = 0; k < n; ++k) ++next[(cell[k] >> kTileShift) + 1];
    for (int32_t t = 1; t <= tiles; ++t) next[t] += next[t - 1];
    for (int32_t k = 0; k < n; ++k) grouped[next[cell[k] >> kTileShift]++] = cell[k];
    for (int32_t k = 0; k < n; ++k) hit(grouped[k]);
  }
}

// Keeps the compiler from merging a store and the load after it, where it offers a way.
inline void compiler_barrier() {
#if defined(__GNUC__) || defined(__clang__)
  __asm__ volatile("" : : : "memory");
#endif
}

// Counts the cells fill gives; with a histogram, keeps it and the marks as count_levels
// would leave them while counting: each hit moves its cell from one level to the next.
template <class Fill>
void count_cells(int32_t N, int64_t cells, Fill fill, uint16_t* counts, int32_t* scratch, int32_t* histogram,
                 uint32_t* marks) {
  if (!histogram)
    return hit_cells(
        N, cells, fill, [=](int32_t c) { ++counts[c]; }, scratch);
  const int64_t marked = occupancy_words(static_cast<int32_t>(cells)) * kWordCells;  // the tail has no marks
  hit_cells(
      N, cells, fill,
      [=](int32_t c) {
        // The count is written before it is read: a first read of a fresh page maps the
        // zero page, which the write then has to copy.
        ++counts[c];
        compiler_barrier();
        const uint16_t now = counts[c];
        --histogram[static_cast<uint16_t>(now - 1)];  // entry 0 is a dummy
        ++histogram[now];
        if (c < marked) marks[c / kWordCells] |= uint32_t(1) << (c % kWordCells / kGroupCells);
      },
      scratch);
  histogram[0] = 0;
}

// The sample the choice of path looks at: runs of consecutive localisations spread over
// the input, and a direct-mapped table of the cache lines recently hit standing for the
// caches.
constexpr int32_t kSampleRuns = 4;
constexpr int32_t kSampleRun = 8192;
constexpr int32_t kRecentShift = 12;

// Share, in 1/1024, of the sampled hits that land on a line a recent hit touched; lines
// of 2^line_shift cells.
template <class Fill>
int32_t sampled_reuse(int32_t N, Fill fill, int32_t line_shift) {
  uint32_t recent[1 << kRecentShift];
  for (uint32_t& line : recent) line = ~uint32_t(0);
  int32_t cell[kIndexChunk];
  const int32_t run = N < kSampleRun ? N : kSampleRun;
  const int64_t spacing = kSampleRuns > 1 ? (int64_t(N) - run) / (kSampleRuns - 1) : 0;
  int64_t hits = 0;
  for (int32_t r = 0; r < kSampleRuns; ++r) {
    const int32_t start = static_cast<int32_t>(spacing * r);
    for (int32_t done = 0; done < run; done += kIndexChunk) {
      const int32_t n = run - done < kIndexChunk ? run - done : kIndexChunk;
      fill(start + done, n, cell);
      for (int32_t k = 0; k < n; ++k) {
        const uint32_t line = static_cast<uint32_t>(cell[k]) >> line_shift;
        const uint32_t slot = (line * 0x9e3779b1u) >> (32 - kRecentShift);
        hits += recent[slot] == line;
        recent[slot] = line;
      }
    }
  }
  return static_cast<int32_t>(hits * 1024 / (int64_t(run) * kSampleRuns));
}

// Counts are 2 bytes: 32 to a 64-byte line.
constexpr int32_t kCountLineShift = 5;

}  // namespace

// A hit costs about four times what a cell of count_levels costs.
bool levels_on_the_way(int32_t N, int64_t cells) { return int64_t(N) * 4 < cells; }

namespace {

auto pixel_fill(const float* X, const float* Y, int32_t sizeX, int32_t sizeY) {
  return [=](int32_t base, int32_t m, int32_t* out) { pixel_indices(X + base, Y + base, m, sizeX, sizeY, out); };
}

template <bool kWidenedFloor, bool kIndex64>
auto voxel_fill(const float* X, const float* Y, const float* Z, int32_t sizeX, int32_t sizeY, int32_t sizeZ) {
  return [=](int32_t base, int32_t m, int32_t* out) {
    auto bin = [](float v, int32_t n) { return kWidenedFloor ? bin_coordinate_widened(v, n) : bin_coordinate(v, n); };
    // The lanes take every form's common result; the ones left over take this build's form.
    voxel_indices(X + base, Y + base, Z + base, m, sizeX, sizeY, sizeZ, out, [=](int32_t k) {
      const int32_t i = base + k;
      const int32_t ix = bin(X[i], sizeX), iy = bin(Y[i], sizeY), iz = bin(Z[i], sizeZ);
      // Inside the limits both forms give the same index, which fits 32 bits.
      if (kIndex64) return static_cast<int32_t>(ix + int64_t(sizeX) * (iy + int64_t(sizeY) * iz));
      return ix + sizeX * (iy + sizeY * iz);
    });
  };
}

}  // namespace

int32_t pixel_reuse(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY, int32_t line_shift) {
  return sampled_reuse(N, pixel_fill(X, Y, sizeX, sizeY), line_shift);
}

namespace {

// blocked_scratch_entries when the sampled reuse is low enough for these cells, else 0.
template <class Fill>
int64_t chosen_scratch_entries(int32_t N, int64_t cells, bool levels, Fill fill) {
  const int64_t entries = blocked_scratch_entries(N, cells);
  if (entries == 0 || (!levels && cells < kBlockedMinCellsPlain)) return 0;
  const int32_t reuse = sampled_reuse(N, fill, kCountLineShift);
  return reuse < (levels ? kBlockedMaxReuseLevels : kBlockedMaxReusePlain) ? entries : 0;
}

}  // namespace

int64_t pixel_scratch_entries(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY, bool levels) {
  return chosen_scratch_entries(N, int64_t(sizeX) * sizeY, levels, pixel_fill(X, Y, sizeX, sizeY));
}

int64_t voxel_scratch_entries(const float* X, const float* Y, const float* Z, int32_t N, int32_t sizeX, int32_t sizeY,
                              int32_t sizeZ, bool levels) {
  return chosen_scratch_entries(N, int64_t(sizeX) * sizeY * sizeZ, levels,
                                voxel_fill<false, false>(X, Y, Z, sizeX, sizeY, sizeZ));
}

void bin_points_2d(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY, uint16_t* counts,
                   int32_t* scratch, int32_t* histogram, uint32_t* marks) {
  count_cells(N, int64_t(sizeX) * sizeY, pixel_fill(X, Y, sizeX, sizeY), counts, scratch, histogram, marks);
}

namespace {

template <bool kWidenedFloor, bool kIndex64>
void bin_volume(const float* X, const float* Y, const float* Z, int32_t N, int32_t sizeX, int32_t sizeY, int32_t sizeZ,
                uint16_t* counts, int32_t* scratch, int32_t* histogram, uint32_t* marks) {
  count_cells(N, int64_t(sizeX) * sizeY * sizeZ, voxel_fill<kWidenedFloor, kIndex64>(X, Y, Z, sizeX, sizeY, sizeZ),
              counts, scratch, histogram, marks);
}

}  // namespace

void bin_points_3d(const float* X, const float* Y, const float* Z, int32_t N, int32_t sizeX, int32_t sizeY,
                   int32_t sizeZ, uint16_t* counts, int32_t* scratch, int32_t* histogram, uint32_t* marks,
                   VoxelArithmetic arithmetic) {
  auto* volume = arithmetic.widened_floor ? (arithmetic.index64 ? bin_volume<true, true> : bin_volume<true, false>)
                                          : (arithmetic.index64 ? bin_volume<false, true> : bin_volume<false, false>);
  volume(X, Y, Z, N, sizeX, sizeY, sizeZ, counts, scratch, histogram, marks);
}

void pixel_indices(const float* A, const float* B, int32_t m, int32_t sizeA, int32_t sizeB, int32_t* out) {
  int32_t k = 0;
#if defined(LOCMEX_HISTOGRAM_SSE2)
  const __m128i topA = _mm_set1_epi32(sizeA - 1), topB = _mm_set1_epi32(sizeB - 1);
  const __m128i stride = _mm_set1_epi32(sizeA);
  for (; k + 4 <= m; k += 4) {
    const __m128i a = bin4(_mm_loadu_ps(A + k), topA);
    const __m128i b = bin4(_mm_loadu_ps(B + k), topB);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_add_epi32(a, multiply4(b, stride)));
  }
#elif defined(LOCMEX_HISTOGRAM_NEON)
  const int32x4_t topA = vdupq_n_s32(sizeA - 1), topB = vdupq_n_s32(sizeB - 1);
  for (; k + 4 <= m; k += 4) {
    const int32x4_t a = bin4(vld1q_f32(A + k), topA);
    const int32x4_t b = bin4(vld1q_f32(B + k), topB);
    vst1q_s32(out + k, vmlaq_n_s32(a, b, sizeA));
  }
#endif
  for (; k < m; ++k) out[k] = bin_coordinate(A[k], sizeA) + sizeA * bin_coordinate(B[k], sizeB);
}

}  // namespace locmex
