// Gateway piece shared by pix_bin and voxbin: the equalisation with its scratch from
// the host.
#ifndef LOCMEX_RENDER_GATEWAY_H
#define LOCMEX_RENDER_GATEWAY_H

#include "histogram.h"
#include "mex_host.h"

namespace locmex {

// Equalises counts in place (levels may be null); scratch comes from the host and is
// returned before this ends.
inline void equalise_with_host_scratch(uint16_t* counts, float* levels, int32_t cells, LevelScale scale) {
  auto* histogram = host_scratch<int32_t>(kLevelHistogramSize);
  auto* marks = host_scratch<uint32_t>(static_cast<size_t>(occupancy_words(cells)));
  const int32_t top = count_levels(counts, cells, histogram, marks);
  auto* cumulative = host_scratch<float>(static_cast<size_t>(top) + 1);
  equalise_counts(counts, levels, cells, histogram, top, cumulative, marks, scale);
  mxFree(histogram);
  mxFree(marks);
  mxFree(cumulative);
}

}  // namespace locmex

#endif
