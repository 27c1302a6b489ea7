// The equalisation cell by cell over a table of every 16-bit count, in single precision:
// the oracle the equalising renderers and the core are checked against.
#ifndef LOCMEX_TEST_EQUALISE_ORACLE_H
#define LOCMEX_TEST_EQUALISE_ORACLE_H

#include <cstdint>
#include <vector>

#include "locmex_numeric.h"

namespace locmex_test {

struct Equalised {
  std::vector<uint16_t> counts;
  std::vector<float> levels;
};

inline Equalised equalise_oracle(std::vector<uint16_t> counts) {
  std::vector<int64_t> h(65536, 0);
  for (uint16_t v : counts)
    if (v) ++h[v];
  std::vector<float> C(65536, 0.0f);
  int32_t top = 0;
  for (int32_t v = 1; v < 65536; ++v) {
    C[v] = C[v - 1] + static_cast<float>(h[v]);
    if (h[v]) top = v;
  }
  const float d = static_cast<float>(locmex::trunc_to_int32(C[top]) - 1);
  std::vector<float> levels(counts.size(), 0.0f);
  for (size_t p = 0; p < counts.size(); ++p) {
    if (!counts[p]) continue;
    levels[p] = ((C[counts[p]] - 1.0f) * 1023.0f) / d;
    counts[p] = static_cast<uint16_t>(locmex::trunc_to_int32(levels[p]));
  }
  return {counts, levels};
}

}  // namespace locmex_test

#endif
