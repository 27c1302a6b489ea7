// Gateway pieces shared by the histogram modules: the checks they add beyond their
// class and size checks, and the equalisation with its scratch from the host.
#ifndef LOCMEX_RENDER_GATEWAY_H
#define LOCMEX_RENDER_GATEWAY_H

#include "histogram.h"
#include "mex_host.h"

namespace locmex {

// A coordinate or value array the gateway reads N values of: it must be dense and hold
// at least N values (id null: message-only error).
inline void check_values(const mxArray* a, size_t N, const char* id, const char* sparse_text,
                         const char* short_text) {
  if (mxIsSparse(a)) fail(id, sparse_text);
  if (!holds_at_least(a, N)) fail(id, short_text);
}

// Localisation count and cell count both index 32-bit arrays.
inline void check_extent(size_t N, int64_t cells, const char* id, const char* many_text,
                         const char* large_text) {
  if (N > 2147483647u) fail(id, many_text);
  if (cells > 2147483647) fail(id, large_text);
}

// Equalises counts in place (levels may be null); scratch comes from the host and is
// returned before this ends.
inline void equalise_with_host_scratch(uint16_t* counts, float* levels, int32_t cells, int32_t N) {
  auto* histogram = static_cast<int32_t*>(mxCalloc(kLevelHistogramSize, 4));
  const int32_t top = count_levels(counts, cells, histogram);
  auto* cumulative = static_cast<float*>(mxCalloc(static_cast<size_t>(top) + 1, 4));
  equalise_counts(counts, levels, cells, N, histogram, top, cumulative);
  mxFree(histogram);
  mxFree(cumulative);
}

}  // namespace locmex

#endif
