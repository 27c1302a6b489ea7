#include <cmath>

#include "lap.h"
#include "lap_rules.h"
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

namespace locmex {

int32_t settle_sentinel_duals(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, const int32_t* x,
                              const int32_t* y, double* u, double* v, double* scale, int32_t* waiting, int32_t* queue) {
  if (n <= 0) return 0;
  // waiting[j]: -1 for a column with a real price; otherwise the rows holding such a
  // column that list j and are not settled yet. v[j] collects the smallest cc - u seen.
  int32_t sentinels = 0;
  for (int32_t j = 1; j <= n; ++j) {
    if (v[j] == -BIG) {
      waiting[j] = 0;
      v[j] = BIG;
      if (scale) scale[j] = 0.0;
      ++sentinels;
    } else {
      waiting[j] = -1;
    }
  }
  if (sentinels == 0) return 0;
  for (int32_t i = 1; i <= n; ++i) {
    const bool holds = waiting[x[i]] >= 0;
    for (int32_t t = first[i]; t < first[i + 1]; ++t) {
      const int32_t j = kk[t];
      if (waiting[j] < 0 || j == x[i]) continue;
      if (holds) {
        ++waiting[j];
        continue;
      }
      if (cc[t] - u[i] < v[j]) v[j] = cc[t] - u[i];
      if (scale) scale[j] = std::fmax(scale[j], std::fmax(scale[x[i]], std::fabs(u[i])));
    }
  }
  // A row took such a column only when its other columns already were such, so the
  // waits never form a cycle; the pass in column order after the queue is a guard.
  int32_t head = 0, tail = 0;
  for (int32_t j = 1; j <= n; ++j)
    if (waiting[j] == 0) queue[tail++] = j;
  int32_t settled = 0;
  auto settle = [&](int32_t c) {
    const int32_t r = y[c];
    const int32_t t0 = entry_of(r, c, kk, first);
    if (v[c] == BIG) v[c] = cc[t0];  // no other entry: the price takes the whole cost
    u[r] = cc[t0] - v[c];
    if (scale) scale[c] = std::fmax(scale[c], std::fabs(v[c]));
    waiting[c] = -1;
    ++settled;
    for (int32_t t = first[r]; t < first[r + 1]; ++t) {
      const int32_t j = kk[t];
      if (waiting[j] < 0) continue;
      if (cc[t] - u[r] < v[j]) v[j] = cc[t] - u[r];
      if (scale) scale[j] = std::fmax(scale[j], std::fmax(scale[c], std::fabs(u[r])));
      if (waiting[j] > 0 && --waiting[j] == 0) queue[tail++] = j;
    }
  };
  for (int32_t j = 1;; ++j) {
    while (head < tail) settle(queue[head++]);
    if (j > n) break;
    if (waiting[j] >= 0) settle(j);
  }
  return settled;
}

}  // namespace locmex
