// The rendering jobs of pix_bin, voxbin and stamp_map, each as its gateway runs it: one
// scratch plan, one block of scratch from the host, one core call. The rules they share
// are in binning.h and equalisation.h. Plain functions over raw arrays; no host.
#ifndef LOCMEX_HISTOGRAM_H
#define LOCMEX_HISTOGRAM_H

#include <cstddef>
#include <cstdint>

#include "binning.h"
#include "equalisation.h"

namespace locmex {

// A pix_bin job: N localisations (X, Y) into sizeX x sizeY counts (at most 2^31 - 1
// pixels), equalised when equalise is set.
struct PixBinJob {
  const float* X;
  const float* Y;
  int32_t N, sizeX, sizeY;
  bool equalise;
};

// A voxbin job: as PixBinJob with a third axis, and this build's arithmetic.
struct VoxbinJob {
  const float* X;
  const float* Y;
  const float* Z;
  int32_t N, sizeX, sizeY, sizeZ;
  bool equalise;
  VoxelArithmetic arithmetic;
  LevelScale scale;
};

// The scratch of a counting job, chosen once from its localisations: bytes of zero-filled
// memory aligned for int32 (0: none), the grouping's share (blocked_entries, 0 for the
// plain loop) and whether the binning counts the levels on the way.
struct RenderScratch {
  size_t bytes;
  int64_t blocked_entries;
  bool levels_on_the_way;
};

RenderScratch pix_bin_scratch(const PixBinJob& job);
RenderScratch voxbin_scratch(const VoxbinJob& job);

// Bins the job into counts (zero on entry) and, when it is equalised, rewrites counts and
// levels (zero on entry, or null when not wanted) with the equalised levels. scratch holds
// plan.bytes zero-filled bytes of the plan the job's scratch function gave.
void pix_bin_image(const PixBinJob& job, const RenderScratch& plan, void* scratch, uint16_t* counts, float* levels);
void voxbin_volume(const VoxbinJob& job, const RenderScratch& plan, void* scratch, uint16_t* counts, float* levels);

// The stamp_map job (no scratch): image[bin(Y[i], sizeY) + sizeY * bin(X[i], sizeX)] =
// T[i] for i in ascending order, so a pixel keeps the T of the last localisation in it,
// bit for bit (NaN payloads, -0.0). image holds sizeY * sizeX pixels (at most 2^31 - 1);
// pixels no localisation falls in are left as they are.
void stamp_points(const float* Y, const float* X, const float* T, int32_t N, int32_t sizeY, int32_t sizeX,
                  float* image);

}  // namespace locmex

#endif
