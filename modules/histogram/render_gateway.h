// Gateway pieces shared by the renderers: the checks of the arrays they read, and the
// equalisation with its scratch from the host.
#ifndef LOCMEX_RENDER_GATEWAY_H
#define LOCMEX_RENDER_GATEWAY_H

#include <cstdio>

#include "histogram.h"
#include "mex_host.h"
#include "output_pages.h"

namespace locmex {

// The identifiers pix_bin and stamp_map share.
constexpr char kIdPrecision[] = "pixbin:WrongPrecision";
constexpr char kIdRange[] = "pixbin:InputOutofRange";
constexpr char kIdSize[] = "pixbin:WrongSize";
constexpr char kIdType[] = "pixbin:WrongType";

// An array whose first N values a renderer reads in place must be dense, real and hold N
// values; the texts name it, and name the array whose rows give N ("it" for itself).
inline void require_plain_values(const mxArray* a, const char* name, const char* counted, uint64_t N,
                                 const char* id_size, const char* id_type) {
  char text[160];
  if (mxIsSparse(a)) {
    std::snprintf(text, sizeof text, "%s must be a dense (not sparse) array.\n", name);
    fail(id_size, text);
  }
  if (mxIsComplex(a)) {
    std::snprintf(text, sizeof text, "%s must be a real (not complex) array.\n", name);
    fail(id_type, text);
  }
  if (static_cast<uint64_t>(mxGetNumberOfElements(a)) < N) {
    std::snprintf(text, sizeof text, "%s must hold at least as many values as %s has rows.\n", name, counted);
    fail(id_size, text);
  }
}

// The array whose rows give N must not be a row: N would be 1 and the other values
// silently dropped. One row and a single value is one localisation.
inline void require_not_row(const mxArray* a, const char* name, const char* id) {
  const mwSize* dims = mxGetDimensions(a);
  if (dims[0] != 1 || mxGetNumberOfElements(a) <= 1) return;
  char size[96] = "";  // digits and " x " only: the finished text holds no '%'
  const mwSize ndim = mxGetNumberOfDimensions(a);
  int at = 0;
  for (mwSize d = 0; d < ndim && at < 64; ++d)
    at += std::snprintf(size + at, sizeof size - static_cast<size_t>(at), d ? " x %llu" : "%llu",
                        static_cast<unsigned long long>(dims[d]));
  char text[160];
  std::snprintf(text, sizeof text, "%s must be a column (N x 1), not %s: pass %s(:).\n", name, size, name);
  fail(id, text);
}

// The equalisation's scratch, taken before the binning, which counts the levels on the
// way when that is cheaper (on_the_way); null when there is no equalisation.
struct LevelScratch {
  int32_t* histogram;
  uint32_t* marks;
  bool on_the_way;
};

inline LevelScratch level_scratch(bool wanted, int32_t N, int32_t cells) {
  if (!wanted) return {nullptr, nullptr, false};
  return {host_scratch<int32_t>(kLevelHistogramSize),
          host_scratch<uint32_t>(static_cast<size_t>(occupancy_words(cells))), levels_on_the_way(N, cells)};
}

// What the binning gets to count the levels on the way: nothing, or the scratch.
inline int32_t* binning_histogram(const LevelScratch& s) { return s.on_the_way ? s.histogram : nullptr; }
inline uint32_t* binning_marks(const LevelScratch& s) { return s.on_the_way ? s.marks : nullptr; }

// Equalises counts in place (levels may be null), then returns all of the equalisation's
// scratch to the host.
inline void equalise_and_release(uint16_t* counts, float* levels, int32_t cells, LevelScratch s, LevelScale scale) {
  const int32_t top = s.on_the_way ? largest_level(s.histogram) : count_levels(counts, cells, s.histogram, s.marks);
  auto* cumulative = host_scratch<float>(static_cast<size_t>(top) + 1);
  equalise_counts(counts, levels, cells, s.histogram, top, cumulative, s.marks, scale);
  mxFree(cumulative);
  mxFree(s.histogram);
  mxFree(s.marks);
}

}  // namespace locmex

#endif
