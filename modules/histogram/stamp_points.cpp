// stamp_points: the plain loop over the localisations in input order, its stores prefetched.
// Stamping tile by tile through scratch lost to it on every job measured (uniform and
// clustered, up to the largest image, and the demo's), so there is one path.
#include <cstring>

#include "histogram.h"

#if defined(_M_X64) && !defined(__GNUC__)
#include <xmmintrin.h>
#endif

namespace locmex {

namespace {

// Localisations whose pixel indices are computed at a time.
constexpr int32_t kChunk = 2048;
// How far ahead the loop prefetches its stores.
constexpr int32_t kAhead = 32;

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
}  // namespace

void stamp_points(const float* Y, const float* X, const float* T, int32_t N, int32_t sizeY, int32_t sizeX,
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

}  // namespace locmex
