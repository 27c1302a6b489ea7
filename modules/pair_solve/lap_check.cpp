#include <cmath>

#include "lap.h"
#include "lap_rules.h"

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

namespace {

// Row i has an entry whose reduced cost lies below minus the rounding bound: base plus
// the entry's own dual terms, scaled term by term (the sentinel duals are near BIG, and
// their sum is not finite).
bool row_below_bound(int32_t i, const double* cc, const int32_t* kk, const int32_t* first, const double* u,
                     const double* v, double base) {
  const double ui = u[i];
  for (int32_t t = first[i]; t < first[i + 1]; ++t) {
    const double vj = v[kk[t]];
    const double reduced = (cc[t] - vj) - ui;
    if (reduced < -(base + REDUCED_COST_ROUNDING * std::fabs(ui) + REDUCED_COST_ROUNDING * std::fabs(vj))) return true;
  }
  return false;
}

}  // namespace

int32_t rows_off_minimum(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, const double* u,
                         const double* v, int32_t* rows) {
  if (n <= 0) return 0;
  // Every price and distance is a sum of costs from anywhere in the problem, so rounding
  // scales with the largest cost, known only at the end of the pass. The pass lists the
  // rows below the bound without it (more rows, never fewer); only those are read again.
  double largest = 0.0;
  int32_t listed = 0;
  for (int32_t i = 1; i <= n; ++i) {
    for (int32_t t = first[i]; t < first[i + 1]; ++t) largest = std::fmax(largest, std::fabs(cc[t]));
    if (!row_below_bound(i, cc, kk, first, u, v, 0.0)) continue;
    ++listed;
    if (rows) rows[listed] = i;
  }
  if (listed == 0) return 0;
  const double base = REDUCED_COST_ROUNDING * largest;
  int32_t count = 0;
  if (rows) {
    for (int32_t f = 1; f <= listed; ++f)
      if (row_below_bound(rows[f], cc, kk, first, u, v, base)) rows[++count] = rows[f];
  } else {
    for (int32_t i = 1; i <= n; ++i) count += row_below_bound(i, cc, kk, first, u, v, base);
  }
  return count;
}

}  // namespace locmex

namespace locmex {

int32_t settle_sentinel_duals(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, const int32_t* x,
                              const int32_t* y, double* u, double* v, int32_t* waiting, int32_t* queue) {
  if (n <= 0) return 0;
  // waiting[j]: -1 for a column with a real price; otherwise the rows holding such a
  // column that list j and are not settled yet. v[j] collects the smallest cc - u seen.
  int32_t sentinels = 0;
  for (int32_t j = 1; j <= n; ++j) {
    if (v[j] == -BIG) {
      waiting[j] = 0;
      v[j] = BIG;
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
      } else if (cc[t] - u[i] < v[j]) {
        v[j] = cc[t] - u[i];
      }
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
    waiting[c] = -1;
    ++settled;
    for (int32_t t = first[r]; t < first[r + 1]; ++t) {
      const int32_t j = kk[t];
      if (waiting[j] < 0) continue;
      if (cc[t] - u[r] < v[j]) v[j] = cc[t] - u[r];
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
