// The binning rule pix_bin, voxbin and stamp_map share, and the counting of pix_bin and
// voxbin: localisations into 16-bit counts, in input order or grouped by tile, the path
// chosen from a sample of the localisations. Plain functions over raw arrays; no host.
#ifndef LOCMEX_BINNING_H
#define LOCMEX_BINNING_H

#include <cmath>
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

// bin_coordinate with the floor taken in double precision after widening v, as the
// Windows builds of voxbin do it. The floor of a float is a float, so every v gets the
// same bin.
inline int32_t bin_coordinate_widened(float v, int32_t n) {
  const int32_t k = trunc_to_int32(std::floor(static_cast<double>(v)));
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

// Share, in 1/1024, of the hits of a sample of the localisations (runs of consecutive ones
// spread over the input) that land on a line of 2^line_shift pixels one of the recent
// hits touched: how much of the work the caches hold. Clustered localisations score high,
// scattered ones low. N is at least 1.
int32_t pixel_reuse(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY, int32_t line_shift);

// The scratch bin_points_2d (or bin_points_3d) is best given for these localisations:
// blocked_scratch_entries, or 0 when the plain loop is faster, which it is unless the
// hits are scattered (pixel_reuse low) over counts far past the caches, or, when levels
// (the levels are counted on the way), over counts past the L2 cache.
int64_t pixel_scratch_entries(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY, bool levels);
int64_t voxel_scratch_entries(const float* X, const float* Y, const float* Z, int32_t N, int32_t sizeX, int32_t sizeY,
                              int32_t sizeZ, bool levels);

// One more hit per localisation at pixel bin(X[i], sizeX) + sizeX * bin(Y[i], sizeY).
// Counts wrap at 65536. counts holds sizeX * sizeY cells (at most 2^31 - 1). scratch is
// null or holds blocked_scratch_entries(N, cells) entries. histogram and marks are null,
// or as count_levels takes them, both zero on entry: then they are kept as count_levels
// would leave them for the counts on the way, except that a mark may also stand for a
// group whose counts all wrapped back to 0 (see levels_on_the_way).
void bin_points_2d(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY, uint16_t* counts,
                   int32_t* scratch, int32_t* histogram, uint32_t* marks);

// How a build of voxbin forms a voxel's index: the floor of each coordinate in single
// precision or widened to double (bin_coordinate_widened), the linear index in 32-bit or
// 64-bit arithmetic. Within the limits (at most 2^31 - 1 voxels) every form gives the same
// index.
struct VoxelArithmetic {
  bool widened_floor;
  bool index64;
};

// One more hit per localisation at voxel ix + sizeX * (iy + sizeY * iz), each index by
// bin_coordinate on its own axis, formed as arithmetic says. Counts wrap at 65536. counts
// holds sizeX * sizeY * sizeZ cells (at most 2^31 - 1); scratch, histogram and marks as
// for bin_points_2d.
void bin_points_3d(const float* X, const float* Y, const float* Z, int32_t N, int32_t sizeX, int32_t sizeY,
                   int32_t sizeZ, uint16_t* counts, int32_t* scratch, int32_t* histogram, uint32_t* marks,
                   VoxelArithmetic arithmetic);

// Pixel indices bin(A[k], sizeA) + sizeA * bin(B[k], sizeB), k in [0, m), by
// bin_coordinate on each axis; sizeA * sizeB is at most 2^31 - 1. Vectorised with SSE2 or
// NEON where they are there (not with LOCMEX_SCALAR_ONLY), with the same result lane by lane.
void pixel_indices(const float* A, const float* B, int32_t m, int32_t sizeA, int32_t sizeB, int32_t* out);

// Whether the levels are better counted by the binning, on the way (N localisations far
// fewer than the cells), than by count_levels, a pass over every cell.
bool levels_on_the_way(int32_t N, int64_t cells);

}  // namespace locmex

#endif
