#include <cmath>

#include "lap.h"
#include "lap_simd.h"

namespace locmex {

ProblemFault check_offsets(int32_t n, size_t cc_count, size_t kk_count, const int32_t* first, size_t first_count) {
  if (n <= 0) return ProblemFault::none;
  if (first_count < static_cast<size_t>(n) + 2) return ProblemFault::first_too_short;
  if (first[1] < 0) return ProblemFault::first_below_zero;
  for (int32_t i = 1; i <= n; ++i)
    if (first[i + 1] < first[i]) return ProblemFault::first_decreasing;
  const size_t used = static_cast<size_t>(first[n + 1]);
  if (cc_count < used) return ProblemFault::cc_too_short;
  if (kk_count < used) return ProblemFault::kk_too_short;
  return ProblemFault::none;
}

ProblemFault check_problem(int32_t n, const double* cc, size_t cc_count, const int32_t* kk, size_t kk_count,
                           const int32_t* first, size_t first_count, int32_t* mark, EntryPlace* duplicate) {
  if (n <= 0) return ProblemFault::none;
  const ProblemFault offsets = check_offsets(n, cc_count, kk_count, first, first_count);
  if (offsets != ProblemFault::none) return offsets;

  // mark[j]: the last row that listed column j, 0 for none yet.
  for (int32_t j = 1; j <= n; ++j) mark[j] = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (first[i] == first[i + 1]) return ProblemFault::empty_row;
    for (int32_t t = first[i]; t < first[i + 1]; ++t) {
      const int32_t j = kk[t];
      if (j < 1 || j > n) return ProblemFault::column_out_of_range;
      if (!std::isfinite(cc[t])) return ProblemFault::cost_not_finite;
      if (std::fabs(cc[t]) > MAX_COST) return ProblemFault::cost_too_large;
      if (mark[j] == i) {
        *duplicate = EntryPlace{i, j};
        return ProblemFault::duplicate_entry;
      }
      mark[j] = i;
    }
  }
  for (int32_t j = 1; j <= n; ++j)
    if (mark[j] == 0) return ProblemFault::empty_column;
  return ProblemFault::none;
}

int32_t rows_off_minimum(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, const int32_t* x,
                         const double* u, const double* v, const double* scale, int32_t* rows) {
  if (n <= 0) return 0;
  constexpr double R = CHECK_ROUNDING;
  int32_t count = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const double ui = u[i];
    // Scaled term by term: a sentinel dual is near BIG, and a sum of two is not finite
    // (an infinite bound then flags nothing, as it should).
    const double own = R * std::fabs(ui) + (scale ? R * scale[x[i]] : 0.0);
    bool below = false;
    int32_t t = first[i];
    for (; t + 1 < first[i + 1] && !below; t += 2) below = pair_below_bound(cc, kk, v, scale, t, ui, own, R);
    if (!below && t + 1 == first[i + 1]) below = below_bound(cc[t], v[kk[t]], scale ? scale[kk[t]] : 0.0, ui, own, R);
    if (!below) continue;
    ++count;
    if (rows) rows[count] = i;
  }
  return count;
}

}  // namespace locmex
