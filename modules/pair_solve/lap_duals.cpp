// The finishing steps: the row duals and total, and finite duals where the method leaves
// the sentinel.
#include <cmath>

#include "lap.h"
#include "lap_phases.h"
#include "lap_rules.h"

namespace locmex {

namespace lap_phases {

double duals(int32_t n, const double* cc, const int32_t* x, const int32_t* row_entry, double* u, const double* v) {
  double sum = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t t = row_entry[i];
    u[i] = cc[t] - v[x[i]];
    sum = sum + cc[t];
  }
  return sum;
}

}  // namespace lap_phases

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
