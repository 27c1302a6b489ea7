// Rules both forms of the solver share, so that they stay bit-identical.
#ifndef LOCMEX_LAP_RULES_H
#define LOCMEX_LAP_RULES_H

#include <cstdint>

namespace locmex {

// Position of the entry of row i in column j. The row that holds a column always lists
// it, so the search succeeds; the bound only keeps a broken invariant inside the row
// (the row's last entry is returned then). Rows are never empty (check_problem).
inline int32_t entry_of(int32_t i, int32_t j, const int32_t* kk, const int32_t* first) {
  const int32_t end = first[i + 1] - 1;
  int32_t t = first[i];
  while (t < end && kk[t] != j) ++t;
  return t;
}

// When a displaced row is treated again at once, in the row reduction. Rounding can
// leave a "lowered" price where it was (large costs beside small ones); two rows would
// then take one column from each other for ever, so such a row waits for the exact
// search instead. The count bounds slow price wars too: ordinary problems stay below
// 50n re-treatments per pass.
inline int64_t arr_requeue_limit(int32_t n) { return 1024 * static_cast<int64_t>(n) + 65536; }

}  // namespace locmex

#endif
