#include "histogram.h"

#include <cstring>

// LOCMEX_SCALAR_ONLY keeps to the scalar paths on any target.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LOCMEX_SCALAR_ONLY)
#define LOCMEX_HISTOGRAM_SSE2 1
#include <emmintrin.h>
#endif

namespace locmex {

namespace {

// Below these the plain loop is as fast: the counts fit the caches, or there are too few
// localisations to pay for the grouping.
constexpr int64_t kBlockedMinCells = int64_t(1) << 19;
constexpr int32_t kBlockedMinPoints = 1 << 16;
// Tiles of 2^15 counts (64 KiB), so a tile's increments stay in the L2 cache.
constexpr int32_t kTileShift = 15;

// Cells of a word of occupancy marks, and of a group (one bit).
constexpr int32_t kWordCells = 256;
constexpr int32_t kGroupCells = 8;

}  // namespace

int64_t blocked_scratch_entries(int32_t N, int64_t cells) {
  if (cells < kBlockedMinCells || N < kBlockedMinPoints) return 0;
  const int64_t tiles = (cells + (int64_t(1) << kTileShift) - 1) >> kTileShift;
  return 2 * int64_t(N < kBlockPoints ? N : kBlockPoints) + tiles + 1;
}

namespace {

// Applies hit(cell) to the cells index(i), i in [0, N), either in input order or grouped
// by tile.
template <class Index, class Hit>
void hit_cells(int32_t N, int64_t cells, Index index, Hit hit, int32_t* scratch) {
  if (!scratch) {
    for (int32_t i = 0; i < N; ++i) hit(index(i));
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
    for (int32_t k = 0; k < n; ++k) hit(grouped[k]);
  }
}

// Keeps the compiler from merging a store and the load after it, where it offers a way.
inline void compiler_barrier() {
#if defined(__GNUC__) || defined(__clang__)
  __asm__ volatile("" : : : "memory");
#endif
}

// Counts the cells index(i); with a histogram, keeps it and the marks as count_levels
// would leave them while counting: each hit moves its cell from one level to the next.
template <class Index>
void count_cells(int32_t N, int64_t cells, Index index, uint16_t* counts, int32_t* scratch, int32_t* histogram,
                 uint32_t* marks) {
  if (!histogram) return hit_cells(N, cells, index, [=](int32_t c) { ++counts[c]; }, scratch);
  const int64_t marked = occupancy_words(static_cast<int32_t>(cells)) * kWordCells;  // the tail has no marks
  hit_cells(
      N, cells, index,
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

}  // namespace

// A hit costs about four times what a cell of count_levels costs.
bool levels_on_the_way(int32_t N, int64_t cells) { return int64_t(N) * 4 < cells; }

int32_t largest_level(const int32_t* histogram) {
  int32_t top = kLevelHistogramSize - 1;
  while (top > 0 && histogram[top] == 0) --top;
  return top;
}

void bin_points_2d(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY, uint16_t* counts,
                   int32_t* scratch, int32_t* histogram, uint32_t* marks) {
  count_cells(
      N, int64_t(sizeX) * sizeY,
      [=](int32_t i) { return bin_coordinate(X[i], sizeX) + sizeX * bin_coordinate(Y[i], sizeY); }, counts,
      scratch, histogram, marks);
}

namespace {

template <bool kWidenedFloor, bool kIndex64>
void bin_volume(const float* X, const float* Y, const float* Z, int32_t N, int32_t sizeX, int32_t sizeY,
                int32_t sizeZ, uint16_t* counts, int32_t* scratch, int32_t* histogram, uint32_t* marks) {
  auto bin = [](float v, int32_t n) { return kWidenedFloor ? bin_coordinate_widened(v, n) : bin_coordinate(v, n); };
  count_cells(
      N, int64_t(sizeX) * sizeY * sizeZ,
      [=](int32_t i) {
        const int32_t ix = bin(X[i], sizeX), iy = bin(Y[i], sizeY), iz = bin(Z[i], sizeZ);
        // Inside the limits both forms give the same index, which fits 32 bits.
        if (kIndex64) return static_cast<int32_t>(ix + int64_t(sizeX) * (iy + int64_t(sizeY) * iz));
        return ix + sizeX * (iy + sizeY * iz);
      },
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

namespace {

// Counts below this are tallied in one table per lane of a group, so that runs of equal
// counts in neighbouring cells do not wait on each other's increments.
constexpr int32_t kLaneLevels = 256;

inline int lowest_bit(uint32_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctz(bits);
#else
  int g = 0;
  while (!(bits & 1u)) bits >>= 1, ++g;
  return g;
#endif
}

inline bool group_occupied(const uint16_t* c) {
  uint64_t a, b;
  std::memcpy(&a, c, 8);
  std::memcpy(&b, c + 4, 8);
  return (a | b) != 0;
}

// Whether a cell of the group counts kLaneLevels or more: a high byte is set.
static_assert(kLaneLevels == 256, "group_past_lanes tests the high bytes");
inline bool group_past_lanes(const uint16_t* c) {
  uint64_t a, b;
  std::memcpy(&a, c, 8);
  std::memcpy(&b, c + 4, 8);
  return ((a | b) & 0xff00ff00ff00ff00ull) != 0;
}

}  // namespace

int32_t count_levels(const uint16_t* counts, int32_t cells, int32_t* histogram, uint32_t* marks) {
  // A group of 8 zero cells costs one test; an occupied group whose counts all fit the
  // lane tables is tallied without a branch, its zeros into a lane's entry 0, which
  // nothing reads.
  int32_t lanes[kGroupCells][kLaneLevels] = {};
  int32_t top = 0;
  const int64_t words = occupancy_words(cells);
  for (int64_t w = 0; w < words; ++w) {
    const uint16_t* word = counts + w * kWordCells;
    uint32_t bits = 0;
    for (int g = 0; g < kWordCells / kGroupCells; ++g) bits |= uint32_t(group_occupied(word + kGroupCells * g)) << g;
    marks[w] = bits;
    for (; bits; bits &= bits - 1) {
      const uint16_t* group = word + kGroupCells * lowest_bit(bits);
      if (!group_past_lanes(group)) {
        for (int j = 0; j < kGroupCells; ++j) ++lanes[j][group[j]];
        continue;
      }
      for (int j = 0; j < kGroupCells; ++j) {
        const int32_t v = group[j];
        if (v < kLaneLevels) {
          ++lanes[j][v];
        } else {
          ++histogram[v];
          top = v > top ? v : top;
        }
      }
    }
  }
  for (int64_t p = words * kWordCells; p < cells; ++p) {
    const int32_t v = counts[p];
    if (v == 0) continue;
    ++histogram[v];
    top = v > top ? v : top;
  }
  for (int32_t v = 1; v < kLaneLevels; ++v) {
    int32_t n = 0;
    for (int j = 0; j < kGroupCells; ++j) n += lanes[j][v];
    histogram[v] += n;
    if (histogram[v] != 0 && v > top) top = v;
  }
  return top;
}

namespace {

// x87 precision control, bits 8 and 9 of its control word: 3 is the 64-bit significand.
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
inline uint16_t x87_extended_precision() {
  uint16_t saved;
  __asm__ volatile("fnstcw %0" : "=m"(saved) : : "memory");
  const uint16_t extended = saved | 0x0300;
  __asm__ volatile("fldcw %0" : : "m"(extended) : "memory");
  return saved;
}
inline void x87_restore(uint16_t saved) { __asm__ volatile("fldcw %0" : : "m"(saved) : "memory"); }
#else
// No x87 here (or no way to reach it): long double is what the compiler makes of it.
inline uint16_t x87_extended_precision() { return 0; }
inline void x87_restore(uint16_t) {}
#endif

// The levels of counts 1 to top, by scale: cumulative[v] becomes e, integer[v] the low 16
// bits of its truncation.
void level_tables(float* cumulative, int32_t* integer, int32_t top, float d, LevelScale scale) {
  if (scale == LevelScale::single_precision) {
    for (int32_t v = 1; v <= top; ++v) {
      const float e = ((cumulative[v] - 1.0f) * 1023.0f) / d;
      cumulative[v] = e;
      integer[v] = static_cast<uint16_t>(trunc_to_int32(e));
    }
    return;
  }
  // A host may leave the x87 at 53 or 24 bits; this step is 64-bit extended, so set it, then restore.
  const uint16_t saved = x87_extended_precision();
  for (int32_t v = 1; v <= top; ++v) {
    const long double wide = 1023.0L * (static_cast<long double>(cumulative[v]) - 1.0L) / static_cast<long double>(d);
    const float e = static_cast<float>(wide);
    cumulative[v] = e;
    // An unsigned conversion on x87 stores 64 bits and keeps the low ones; NaN gives 0.
    integer[v] = static_cast<uint16_t>(static_cast<uint64_t>(trunc_to_int64(e)));
  }
  x87_restore(saved);
}

// Maps the cells of the occupied groups and of the tail through the tables; zero cells
// map to 0 in both.
template <bool kLevels>
void map_cells(uint16_t* counts, float* levels, int32_t cells, const float* level, const int32_t* integer,
               const uint32_t* marks) {
  const int64_t words = occupancy_words(cells);
  for (int64_t w = 0; w < words; ++w) {
    for (uint32_t bits = marks[w]; bits; bits &= bits - 1) {
      const int64_t p = w * kWordCells + kGroupCells * lowest_bit(bits);
      // Four cells a store: the counts as one 64-bit word, the levels as four floats.
      for (int h = 0; h < kGroupCells; h += 4) {
        uint16_t* c = counts + p + h;
        const uint16_t v0 = c[0], v1 = c[1], v2 = c[2], v3 = c[3];
        if (kLevels) {
          const float e[4] = {level[v0], level[v1], level[v2], level[v3]};
          std::memcpy(levels + p + h, e, sizeof e);
        }
        const uint16_t k[4] = {static_cast<uint16_t>(integer[v0]), static_cast<uint16_t>(integer[v1]),
                               static_cast<uint16_t>(integer[v2]), static_cast<uint16_t>(integer[v3])};
        std::memcpy(c, k, sizeof k);
      }
    }
  }
  for (int64_t p = words * kWordCells; p < cells; ++p) {
    const uint16_t v = counts[p];
    if (v == 0) continue;
    if (kLevels) levels[p] = level[v];
    counts[p] = static_cast<uint16_t>(integer[v]);
  }
}

}  // namespace

void equalise_counts(uint16_t* counts, float* levels, int32_t cells, int32_t* histogram, int32_t top,
                     float* cumulative, const uint32_t* marks, LevelScale scale) {
  if (top == 0) return;
  cumulative[0] = 0.0f;
  for (int32_t i = 1; i <= top; ++i) cumulative[i] = cumulative[i - 1] + static_cast<float>(histogram[i]);
  // While no count passes 1022 and the counts add up to the localisations, a walk that
  // stops once every localisation is accounted for ends exactly at the largest count, so
  // M is the cumulative value there.
  const int32_t M = trunc_to_int32(cumulative[top]);
  const float d = static_cast<float>(M - 1);
  // e depends on the count alone: once per level, into the tables the cells are mapped
  // through; entry 0 maps the zero cells of an occupied group to 0.
  level_tables(cumulative, histogram, top, d, scale);
  cumulative[0] = 0.0f;
  histogram[0] = 0;
  if (levels) return map_cells<true>(counts, levels, cells, cumulative, histogram, marks);
  map_cells<false>(counts, levels, cells, cumulative, histogram, marks);
}

}  // namespace locmex
