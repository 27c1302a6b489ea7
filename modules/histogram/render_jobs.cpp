// The counting jobs of pix_bin and voxbin: the path the binning takes and the scratch it
// and the equalisation need, chosen once, then the binning and the equalisation over one
// block of scratch.
#include "histogram.h"

namespace locmex {

namespace {

// The block, in 4-byte words: the grouping's entries, then (when equalised) the level
// histogram, the cumulative table and the occupancy marks.
struct ScratchParts {
  int32_t* blocked;
  int32_t* histogram;
  float* cumulative;
  uint32_t* marks;
};

RenderScratch plan(int64_t blocked_entries, bool equalise, int32_t N, int64_t cells) {
  int64_t words = blocked_entries;
  if (equalise) words += 2 * int64_t(kLevelHistogramSize) + occupancy_words(static_cast<int32_t>(cells));
  return {static_cast<size_t>(words) * 4, blocked_entries, equalise && levels_on_the_way(N, cells)};
}

ScratchParts parts(const RenderScratch& plan, void* scratch, bool equalise) {
  auto* bytes = static_cast<unsigned char*>(scratch);
  auto words = [&](int64_t at) { return static_cast<void*>(bytes + 4 * at); };
  ScratchParts p{plan.blocked_entries ? static_cast<int32_t*>(words(0)) : nullptr, nullptr, nullptr, nullptr};
  if (!equalise) return p;
  const int64_t histogram = plan.blocked_entries, cumulative = histogram + kLevelHistogramSize;
  p.histogram = static_cast<int32_t*>(words(histogram));
  p.cumulative = static_cast<float*>(words(cumulative));
  p.marks = static_cast<uint32_t*>(words(cumulative + kLevelHistogramSize));
  return p;
}

// The levels from the histogram the binning kept, or from a pass over the counts, then
// the counts (and levels) mapped through them.
void equalise(uint16_t* counts, float* levels, int32_t cells, const ScratchParts& s, bool on_the_way,
              LevelScale scale) {
  const int32_t top = on_the_way ? largest_level(s.histogram) : count_levels(counts, cells, s.histogram, s.marks);
  equalise_counts(counts, levels, cells, s.histogram, top, s.cumulative, s.marks, scale);
}

int64_t cells_of(const PixBinJob& job) { return int64_t(job.sizeX) * job.sizeY; }
int64_t cells_of(const VoxbinJob& job) { return int64_t(job.sizeX) * job.sizeY * job.sizeZ; }

}  // namespace

RenderScratch pix_bin_scratch(const PixBinJob& job) {
  const int64_t cells = cells_of(job);
  const bool on_the_way = job.equalise && levels_on_the_way(job.N, cells);
  return plan(pixel_scratch_entries(job.X, job.Y, job.N, job.sizeX, job.sizeY, on_the_way), job.equalise, job.N, cells);
}

RenderScratch voxbin_scratch(const VoxbinJob& job) {
  const int64_t cells = cells_of(job);
  const bool on_the_way = job.equalise && levels_on_the_way(job.N, cells);
  return plan(voxel_scratch_entries(job.X, job.Y, job.Z, job.N, job.sizeX, job.sizeY, job.sizeZ, on_the_way),
              job.equalise, job.N, cells);
}

void pix_bin_image(const PixBinJob& job, const RenderScratch& plan, void* scratch, uint16_t* counts, float* levels) {
  const int32_t cells = static_cast<int32_t>(cells_of(job));
  const ScratchParts s = parts(plan, scratch, job.equalise);
  const bool on_the_way = plan.levels_on_the_way;
  bin_points_2d(job.X, job.Y, job.N, job.sizeX, job.sizeY, counts, s.blocked, on_the_way ? s.histogram : nullptr,
                on_the_way ? s.marks : nullptr);
  if (job.equalise) equalise(counts, levels, cells, s, on_the_way, LevelScale::single_precision);
}

void voxbin_volume(const VoxbinJob& job, const RenderScratch& plan, void* scratch, uint16_t* counts, float* levels) {
  const int32_t cells = static_cast<int32_t>(cells_of(job));
  const ScratchParts s = parts(plan, scratch, job.equalise);
  const bool on_the_way = plan.levels_on_the_way;
  bin_points_3d(job.X, job.Y, job.Z, job.N, job.sizeX, job.sizeY, job.sizeZ, counts, s.blocked,
                on_the_way ? s.histogram : nullptr, on_the_way ? s.marks : nullptr, job.arithmetic);
  if (job.equalise) equalise(counts, levels, cells, s, on_the_way, job.scale);
}

}  // namespace locmex
