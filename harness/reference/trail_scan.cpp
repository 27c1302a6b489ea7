#include "trail_scan.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "same_emitter.h"

namespace locmex_reference {

int32_t link_frames_by_scan(const locmex::WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap) {
  const int32_t N = w.N, D = w.D;
  const size_t n = static_cast<size_t>(N);
  // Row k's position is x[k + d * N], its standard errors se[k + d * N]; a merge moves
  // the later row to the weighted position.
  std::vector<float> x(w.x, w.x + n * D), se(w.se, w.se + n * D);
  int32_t merges = 0;
  for (int32_t i = 0; i + 1 < N; ++i) {
    // Frames compare as signed numbers; the window end in 64 bits does not wrap.
    const int32_t fi = static_cast<int32_t>(w.frame[i]);
    const int64_t window_end = static_cast<int64_t>(fi) + MaxFrameGap;
    for (int32_t j = i + 1; j < N; ++j) {
      const int32_t fj = static_cast<int32_t>(w.frame[j]);
      if (fj > window_end) break;
      if (fj == fi) continue;
      // A comparison that holds rejects; a NaN difference or distance makes none hold.
      bool outside_box = false;
      float squared = 0.0f;
      for (int32_t d = 0; d < D; ++d) {
        const float diff = x[j + d * n] - x[i + d * n];
        outside_box = outside_box || std::fabs(diff) > MaxDistance;
        squared = squared + diff * diff;
      }
      if (outside_box) continue;
      const bool too_far = locmex::kDoubleVariant
                               ? std::sqrt(static_cast<double>(squared)) > static_cast<double>(MaxDistance)
                               : std::sqrt(squared) > MaxDistance;
      if (too_far) continue;
      float xi[3] = {}, sei[3] = {}, xj[3] = {}, sej[3] = {}, m[3], sm[3];
      for (int32_t d = 0; d < D; ++d) {
        xi[d] = x[i + d * n], sei[d] = se[i + d * n];
        xj[d] = x[j + d * n], sej[d] = se[j + d * n];
      }
      // A NaN p-value fails: nothing says the two are one emitter.
      const float p = locmex::pvalue(xi, sei, xj, sej, D, m, sm);
      if (LOS > p || p != p) continue;
      for (int32_t d = 0; d < D; ++d) x[j + d * n] = m[d], se[j + d * n] = sm[d];
      w.ID[i] = static_cast<uint32_t>(j) + 1u;
      ++merges;
      break;
    }
  }
  // The kept rows' positions, in order, where collect_sets reads them.
  float* kept = reinterpret_cast<float*>(w.scratch);
  for (int32_t k = 0, o = 0; k < N; ++k) {
    if (w.ID[k] != 0) continue;
    for (int32_t d = 0; d < D; ++d) {
      kept[o + d * n] = x[k + d * n];
      kept[o + (D + d) * n] = se[k + d * n];
    }
    ++o;
  }
  return merges;
}

}  // namespace locmex_reference
