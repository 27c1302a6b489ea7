#include "histogram.h"

#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LOCMEX_SCALAR_ONLY)
#include <emmintrin.h>
#endif

namespace locmex {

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
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LOCMEX_SCALAR_ONLY)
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

constexpr int32_t kStampRecordsPerPage = (kStampPageBytes - 4) / 6;  // the last 4 bytes link the next page
constexpr uint32_t kStampPageFull = kStampRecordsPerPage * 6;
constexpr int32_t kStampChunk = 2048;

int32_t stamp_tiles(int64_t cells) {
  return static_cast<int32_t>((cells + (int64_t(1) << kStampTileShift) - 1) >> kStampTileShift);
}

int64_t stamp_pool_pages(int32_t N, int32_t tiles) {
  // Enough for every record with a part-filled page per tile, plus page 0, which stays
  // unused so that a tile not started yet can point at its end.
  const int64_t needed = int64_t(N) / kStampRecordsPerPage + tiles + 2;
  return needed < kStampPoolPages ? needed : kStampPoolPages;
}

inline void prefetch_for_write(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p, 1);
#elif defined(_M_X64)
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  (void)p;
#endif
}

// The plain loop, with the stores of later localisations prefetched: on a large image
// nearly every store misses the cache.
void stamp_directly(const float* Y, const float* X, const float* T, int32_t N, int32_t sizeY, int32_t sizeX,
                    float* image) {
  constexpr int32_t kAhead = 32;
  int32_t cell[kStampChunk + kAhead];
  int32_t ready = N < kAhead ? N : kAhead;  // cells computed from base onwards
  pixel_indices(Y, X, ready, sizeY, sizeX, cell);
  for (int32_t base = 0; base < N; base += kStampChunk) {
    const int32_t n = N - base < kStampChunk ? N - base : kStampChunk;
    const int32_t more = N - base - ready < n ? N - base - ready : n;
    pixel_indices(Y + base + ready, X + base + ready, more, sizeY, sizeX, cell + ready);
    ready += more;
    for (int32_t k = 0; k < n; ++k) {
      if (k + kAhead < ready) prefetch_for_write(image + cell[k + kAhead]);
      // memcpy moves the bits: no float register may quieten a signalling NaN on the way.
      std::memcpy(image + cell[k], T + base + k, 4);
    }
    ready -= n;
    std::memmove(cell, cell + n, sizeof(int32_t) * static_cast<size_t>(ready));
  }
}

}  // namespace

int64_t stamp_scratch_entries(int32_t N, int64_t cells) {
  if (cells < (int64_t(1) << 19) || N < (1 << 16)) return 0;
  const int32_t tiles = stamp_tiles(cells);
  // Past this the pool would hold too few pages per tile for a block to be worth it.
  if (tiles > kStampPoolPages / 4) return 0;
  return 2 * int64_t(tiles) + stamp_pool_pages(N, tiles) * (kStampPageBytes / 4);
}

void stamp_points(const float* Y, const float* X, const float* T, int32_t N, int32_t sizeY, int32_t sizeX,
                  float* image, int32_t* scratch, int64_t scratch_entries) {
  const int64_t cells = int64_t(sizeY) * sizeX;
  const int32_t tiles = stamp_tiles(cells);
  const int64_t pool_pages = scratch ? (scratch_entries - 2 * int64_t(tiles)) / (kStampPageBytes / 4) : 0;
  if (pool_pages < 2) return stamp_directly(Y, X, T, N, sizeY, sizeX, image);
  // Within a tile the records keep their input order, and blocks are applied in order,
  // so the last localisation in a pixel still wins. pos[t] is the byte offset in the
  // pool of tile t's next record; kStampPageFull there means its page is full.
  const uint32_t pages = static_cast<uint32_t>(pool_pages < kStampPoolPages ? pool_pages : kStampPoolPages);
  uint32_t* pos = reinterpret_cast<uint32_t*>(scratch);
  uint32_t* first = pos + tiles;
  unsigned char* pool = reinterpret_cast<unsigned char*>(first + tiles);
  constexpr uint32_t kLocal = (uint32_t(1) << kStampTileShift) - 1;
  int32_t cell[kStampChunk];
  int32_t i = 0;
  while (i < N) {
    for (int32_t t = 0; t < tiles; ++t) pos[t] = kStampPageFull;  // page 0's end
    uint32_t used = 1;
    bool dry = false;
    while (i < N && !dry) {
      const int32_t n = N - i < kStampChunk ? N - i : kStampChunk;
      pixel_indices(Y + i, X + i, n, sizeY, sizeX, cell);
      int32_t k = 0;
      for (; k < n; ++k) {
        const int32_t t = cell[k] >> kStampTileShift;
        uint32_t p = pos[t];
        if ((p & (kStampPageBytes - 1)) == kStampPageFull) {
          if (used == pages) {
            dry = true;
            break;
          }
          const uint32_t fresh = used++;
          if (p == kStampPageFull) first[t] = fresh;
          else std::memcpy(pool + p, &fresh, 4);
          p = fresh * kStampPageBytes;
        }
        uint32_t bits;
        std::memcpy(&bits, T + i + k, 4);
        // One 8-byte store; its top 2 bytes run into the next record's place, which is
        // written later, or into the page's link, which is written after the page fills.
        const uint64_t record = (uint32_t(cell[k]) & kLocal) | (uint64_t(bits) << 16);
        std::memcpy(pool + p, &record, 8);
        pos[t] = p + 6;
      }
      i += k;
    }
    // The stores within a tile are scattered, so the hardware cannot fetch its lines
    // ahead; each page of records brings in a share of the next tile's lines instead.
    const int64_t lines_per_tile = (int64_t(4) << kStampTileShift) / 64;
    const int64_t share = (lines_per_tile * tiles + used - 1) / used;
    for (int32_t t = 0; t < tiles; ++t) {
      const uint32_t end = pos[t];
      if (end == kStampPageFull) continue;
      float* tile = image + (int64_t(t) << kStampTileShift);
      const int64_t ahead_floats = t + 1 < tiles ? cells - (int64_t(t + 1) << kStampTileShift) : 0;
      const int64_t ahead_lines = ahead_floats < (int64_t(1) << kStampTileShift) ? (ahead_floats * 4 + 63) / 64 : lines_per_tile;
      const char* ahead = reinterpret_cast<const char*>(ahead_lines ? tile + (int64_t(1) << kStampTileShift) : tile);
      int64_t fetched = 0;
      for (uint32_t page = first[t];;) {
        const int64_t until = fetched + share < ahead_lines ? fetched + share : ahead_lines;
        for (; fetched < until; ++fetched) prefetch_for_write(ahead + 64 * fetched);
        const unsigned char* records = pool + uint64_t(page) * kStampPageBytes;
        const bool last = page == end / kStampPageBytes;
        const uint32_t stop = last ? end % kStampPageBytes : kStampPageFull;
        for (uint32_t o = 0; o < stop; o += 6) {
          uint64_t record;
          std::memcpy(&record, records + o, 8);
          const uint32_t bits = static_cast<uint32_t>(record >> 16);
          std::memcpy(tile + (record & kLocal), &bits, 4);
        }
        if (last) break;
        std::memcpy(&page, records + kStampPageFull, 4);
      }
    }
  }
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

void equalise_counts(uint16_t* counts, float* levels, int32_t cells, int32_t N, int32_t* histogram,
                     int32_t top, float* cumulative) {
  cumulative[0] = 0.0f;
  for (int32_t i = 1; i <= top; ++i) cumulative[i] = cumulative[i - 1] + static_cast<float>(histogram[i]);
  // Under the usual preconditions (no count above 1022, counts adding up to N) the
  // cumulative walk ends exactly at the largest count, so M is its cumulative value.
  const int32_t M = N > 0 ? trunc_to_int32(cumulative[top]) : 0;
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
