// stamp_points: the plain loop for small jobs, stamping by tiles for large ones.
#include <cstring>

#include "histogram.h"

#if defined(_M_X64) && !defined(__GNUC__)
#include <xmmintrin.h>
#endif

namespace locmex {

namespace {

// Below these the plain loop is as fast: the image fits the caches, or there are too few
// localisations to pay for the grouping.
constexpr int64_t kTiledMinPixels = int64_t(1) << 19;
constexpr int32_t kTiledMinPoints = 1 << 16;

// Tiles of 2^14 pixels (64 KiB of floats), so a tile's stores stay in the L2 cache.
constexpr int32_t kTileShift = 14;
constexpr uint32_t kTileMask = (uint32_t(1) << kTileShift) - 1;

// Each tile appends 6-byte records (its pixel within the tile, the bits of T) to its own
// chain of 4 KiB pages drawn from one pool, and a block ends when the pool runs dry. The
// pool stays below 32 MiB so that the C library can keep it between calls instead of
// mapping fresh pages every time.
constexpr int32_t kPageBytes = 4096;
constexpr int32_t kPoolPages = 7680;
constexpr int32_t kRecordsPerPage = (kPageBytes - 4) / 6;  // the last 4 bytes link the next page
constexpr uint32_t kPageFull = kRecordsPerPage * 6;
// Past this many tiles the pool holds too few pages per tile for a block to be worth it.
constexpr int32_t kMaxTiles = kPoolPages / 4;

// Localisations whose pixel indices are computed at a time.
constexpr int32_t kChunk = 2048;
// How far ahead the plain loop prefetches its stores.
constexpr int32_t kAhead = 32;

int64_t pool_pages_wanted(int32_t N, int32_t tiles) {
  // Enough for every record with a part-filled page per tile, plus page 0, which stays
  // unused so that a tile not started yet can point at its end.
  const int64_t needed = int64_t(N) / kRecordsPerPage + tiles + 2;
  return needed < kPoolPages ? needed : kPoolPages;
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
  int32_t cell[kChunk + kAhead];
  int32_t ready = N < kAhead ? N : kAhead;  // cells computed from base onwards
  pixel_indices(Y, X, ready, sizeY, sizeX, cell);
  for (int32_t base = 0; base < N; base += kChunk) {
    const int32_t n = N - base < kChunk ? N - base : kChunk;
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

int32_t stamp_tile_count(int64_t cells) { return static_cast<int32_t>((cells + kTileMask) >> kTileShift); }

int64_t stamp_pool_entries(int64_t cells, int64_t pages) {
  return 2 * int64_t(stamp_tile_count(cells)) + pages * (kPageBytes / 4);
}

int64_t stamp_scratch_entries(int32_t N, int64_t cells) {
  if (cells < kTiledMinPixels || N < kTiledMinPoints) return 0;
  const int32_t tiles = stamp_tile_count(cells);
  if (tiles > kMaxTiles) return 0;
  return stamp_pool_entries(cells, pool_pages_wanted(N, tiles));
}

void stamp_points(const float* Y, const float* X, const float* T, int32_t N, int32_t sizeY, int32_t sizeX, float* image,
                  int32_t* scratch, int64_t scratch_entries) {
  const int64_t cells = int64_t(sizeY) * sizeX;
  const int32_t tiles = stamp_tile_count(cells);
  const int64_t pool_pages = scratch ? (scratch_entries - 2 * int64_t(tiles)) / (kPageBytes / 4) : 0;
  if (pool_pages < 2) return stamp_directly(Y, X, T, N, sizeY, sizeX, image);
  // Within a tile the records keep their input order, and blocks are applied in order,
  // so the last localisation in a pixel still wins. pos[t] is the byte offset in the
  // pool of tile t's next record; kPageFull there means its page is full.
  const uint32_t pages = static_cast<uint32_t>(pool_pages < kPoolPages ? pool_pages : kPoolPages);
  uint32_t* pos = reinterpret_cast<uint32_t*>(scratch);
  uint32_t* first = pos + tiles;
  unsigned char* pool = reinterpret_cast<unsigned char*>(first + tiles);
  int32_t cell[kChunk];
  int32_t i = 0;
  while (i < N) {
    for (int32_t t = 0; t < tiles; ++t) pos[t] = kPageFull;  // page 0's end
    uint32_t used = 1;
    bool dry = false;
    while (i < N && !dry) {
      const int32_t n = N - i < kChunk ? N - i : kChunk;
      pixel_indices(Y + i, X + i, n, sizeY, sizeX, cell);
      int32_t k = 0;
      for (; k < n; ++k) {
        const int32_t t = cell[k] >> kTileShift;
        uint32_t p = pos[t];
        if ((p & (kPageBytes - 1)) == kPageFull) {
          if (used == pages) {
            dry = true;
            break;
          }
          const uint32_t fresh = used++;
          if (p == kPageFull)
            first[t] = fresh;
          else
            std::memcpy(pool + p, &fresh, 4);
          p = fresh * kPageBytes;
        }
        uint32_t bits;
        std::memcpy(&bits, T + i + k, 4);
        // One 8-byte store; its top 2 bytes run into the next record's place, which is
        // written later, or into the page's link, which is written after the page fills.
        const uint64_t record = (uint32_t(cell[k]) & kTileMask) | (uint64_t(bits) << 16);
        std::memcpy(pool + p, &record, 8);
        pos[t] = p + 6;
      }
      i += k;
    }
    // The stores within a tile are scattered, so the hardware cannot fetch its lines
    // ahead; each page of records brings in a share of the next tile's lines instead.
    const int64_t lines_per_tile = (int64_t(4) << kTileShift) / 64;
    const int64_t share = (lines_per_tile * tiles + used - 1) / used;
    for (int32_t t = 0; t < tiles; ++t) {
      const uint32_t end = pos[t];
      if (end == kPageFull) continue;
      float* tile = image + (int64_t(t) << kTileShift);
      const int64_t ahead_floats = t + 1 < tiles ? cells - (int64_t(t + 1) << kTileShift) : 0;
      const int64_t ahead_lines =
          ahead_floats < (int64_t(1) << kTileShift) ? (ahead_floats * 4 + 63) / 64 : lines_per_tile;
      const char* ahead = reinterpret_cast<const char*>(ahead_lines ? tile + (int64_t(1) << kTileShift) : tile);
      int64_t fetched = 0;
      for (uint32_t page = first[t];;) {
        const int64_t until = fetched + share < ahead_lines ? fetched + share : ahead_lines;
        for (; fetched < until; ++fetched) prefetch_for_write(ahead + 64 * fetched);
        const unsigned char* records = pool + uint64_t(page) * kPageBytes;
        const bool last = page == end / kPageBytes;
        const uint32_t stop = last ? end % kPageBytes : kPageFull;
        for (uint32_t o = 0; o < stop; o += 6) {
          uint64_t record;
          std::memcpy(&record, records + o, 8);
          const uint32_t bits = static_cast<uint32_t>(record >> 16);
          std::memcpy(tile + (record & kTileMask), &bits, 4);
        }
        if (last) break;
        std::memcpy(&page, records + kPageFull, 4);
      }
    }
  }
}

}  // namespace locmex
