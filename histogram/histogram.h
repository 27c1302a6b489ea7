// The rendering rules shared by pix_bin, voxbin and stamp_map: the per-axis binning and
// the histogram equalisation. Plain functions over raw arrays; no host calls.
#ifndef LOCMEX_HISTOGRAM_H
#define LOCMEX_HISTOGRAM_H

#include <cstdint>

#include "locmex_numeric.h"

namespace locmex {

// Bin of coordinate v among n bins: floor, conversion to int32 (NaN, infinities and
// |floor(v)| >= 2^31 give INT32_MIN), then min(k, n-1) before max(k, 0). So v < 0 gives
// bin 0, v >= n-1 gives n-1, and NaN, infinities and |v| >= 2^31 give 0.
inline int32_t bin_coordinate(float v, int32_t n) {
  // For 0 <= v < 2^31 the floor and the truncation agree; every other value, NaN
  // included, converts to a negative number or INT32_MIN and so clamps to 0.
  if (!(v >= 0.0f && v < 2147483648.0f)) return 0;
  const int32_t k = static_cast<int32_t>(v);
  const int32_t top = n - 1;
  const int32_t c = k < top ? k : top;
  return c > 0 ? c : 0;
}

// Counting in image order is limited by the scattered stores (cache and TLB misses on a
// large image), so large jobs are binned in blocks: the pixel indices of up to
// kBlockPoints localisations are grouped by image tile, then counted tile by tile.
// Counts wrap modulo 65536 whatever the order, so the result is the same.
constexpr int32_t kBlockPoints = 1 << 21;

// Scratch (int32 entries) the blocked counting wants for N localisations into cells
// cells; 0 when the plain loop is as fast (small image or few localisations).
int64_t blocked_scratch_entries(int32_t N, int64_t cells);

// One more hit per localisation at pixel bin(X[i], sizeX) + sizeX * bin(Y[i], sizeY).
// Counts wrap at 65536. counts holds sizeX * sizeY cells (at most 2^31 - 1). scratch is
// null or holds blocked_scratch_entries(N, cells) entries.
void bin_points_2d(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY,
                   uint16_t* counts, int32_t* scratch);

// One more hit per localisation at voxel ix + sizeX * (iy + sizeY * iz), each index by
// bin_coordinate on its own axis. Counts wrap at 65536. counts holds sizeX * sizeY * sizeZ
// cells (at most 2^31 - 1). scratch is null or holds blocked_scratch_entries(N, cells).
void bin_points_3d(const float* X, const float* Y, const float* Z, int32_t N, int32_t sizeX, int32_t sizeY,
                   int32_t sizeZ, uint16_t* counts, int32_t* scratch);

// Pixel indices bin(A[k], sizeA) + sizeA * bin(B[k], sizeB), k in [0, m), by
// bin_coordinate on each axis; sizeA * sizeB is at most 2^31 - 1. Vectorised where SSE2
// is there, with the same result lane by lane.
void pixel_indices(const float* A, const float* B, int32_t m, int32_t sizeA, int32_t sizeB, int32_t* out);

// Scratch (int32 entries) stamp_points wants for N localisations into cells pixels; 0
// when the plain loop is as fast or the image has too many tiles for the pool.
int64_t stamp_scratch_entries(int32_t N, int64_t cells);

// Tiles an image of cells pixels is stamped in, and the scratch (int32 entries) that
// stamping by tiles takes through a pool of pages pages: what stamp_scratch_entries
// sizes, and what a caller with less memory may give instead.
int32_t stamp_tile_count(int64_t cells);
int64_t stamp_pool_entries(int64_t cells, int64_t pages);

// image[bin(Y[i], sizeY) + sizeY * bin(X[i], sizeX)] = T[i] for i in ascending order, so a
// pixel keeps the T of the last localisation in it, bit for bit (NaN payloads, -0.0).
// image holds sizeY * sizeX pixels (at most 2^31 - 1); pixels no localisation falls in are
// left as they are. scratch is null or holds scratch_entries entries; stamp_scratch_entries
// gives the best size, and fewer (down to two pages) only mean more passes over the image.
void stamp_points(const float* Y, const float* X, const float* T, int32_t N, int32_t sizeY, int32_t sizeX,
                  float* image, int32_t* scratch, int64_t scratch_entries);

// Entries of the level histogram: one per possible 16-bit count.
constexpr int32_t kLevelHistogramSize = 65536;

// First half of the equalisation: fills histogram (kLevelHistogramSize entries, zero on
// entry) with the number of cells holding each nonzero count; returns the largest count
// present, 0 when every cell is 0.
int32_t count_levels(const uint16_t* counts, int32_t cells, int32_t* histogram);

// Second half: maps every nonzero cell with count v to e = ((C(v) - 1) * 1023) / (M - 1)
// in single precision, C(v) the cumulative count of nonzero cells up to v and M = C(top);
// levels gets e, counts the low 16 bits of trunc(e). Zero cells stay 0. cumulative holds
// top + 1 floats; levels may be null when only the counts are wanted; histogram is the
// table count_levels filled and is overwritten. Wrapped counts or counts of 1023 and more
// are equalised the same way instead of overrunning a fixed table.
void equalise_counts(uint16_t* counts, float* levels, int32_t cells, int32_t* histogram, int32_t top,
                     float* cumulative);

}  // namespace locmex

#endif
