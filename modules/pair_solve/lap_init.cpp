// The initialisation: column reduction, reduction transfer and the passes of augmenting
// row reduction.
#include <cmath>

#include "lap.h"
#include "lap_phases.h"
#include "lap_rules.h"

namespace locmex {
namespace lap_phases {

void column_reduction(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y,
                      double* u, double* v, double* scale) {
  for (int32_t j = 1; j <= n; ++j) {
    v[j] = BIG;
    y[j] = 0;
    scale[j] = 0.0;
  }
  for (int32_t i = 1; i <= n; ++i) {
    x[i] = 0;
    u[i] = 0;
    for (int32_t t = first[i]; t < first[i + 1]; ++t) {
      const int32_t j = kk[t];
      if (cc[t] < v[j]) {
        v[j] = cc[t];
        y[j] = i;
      }
    }
  }
  for (int32_t j = n; j >= 1; --j) {
    const int32_t i = y[j];
    if (i == 0) continue;  // no cost below BIG in this column
    if (x[i] == 0) {
      x[i] = j;
    } else {
      y[j] = 0;
      x[i] = x[i] < 0 ? x[i] : -x[i];
    }
  }
}

int32_t reduction_transfer(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, double* u,
                           double* v, int32_t* free_rows, int32_t* row_entry, double* scale) {
  int32_t count = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (x[i] < 0) {
      x[i] = -x[i];
      row_entry[i] = entry_of(i, x[i], kk, first);
    } else if (x[i] == 0) {
      free_rows[++count] = i;
    } else {
      const int32_t j1 = x[i];
      double m = BIG;
      int32_t t1 = first[i], jm = 0;
      for (int32_t t = first[i]; t < first[i + 1]; ++t) {
        const int32_t j = kk[t];
        if (j == j1) {
          t1 = t;
        } else if (cc[t] - v[j] < m) {
          m = cc[t] - v[j];
          jm = j;
        }
      }
      u[i] = m;
      row_entry[i] = t1;
      v[j1] = cc[t1] - m;
      if (jm != 0) scale[j1] = larger(std::fabs(cc[t1]), std::fabs(m), scale[jm]);
    }
  }
  return count;
}

int32_t augmenting_row_reduction(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x,
                                 int32_t* y, double* u, double* v, int32_t* free_rows, int32_t* row_entry,
                                 double* scale, int32_t f0, bool* near_tie) {
  int32_t count = 0;
  int32_t k = 1;
  int64_t requeues = arr_requeue_limit(n);
  while (k <= f0) {
    const int32_t i = free_rows[k];
    double u1 = BIG, u2 = BIG;
    int32_t j1 = 0, j2 = 0, t1 = 0, t2 = 0;
    // The two smallest reduced costs as the method finds them entry by entry: u1 at the
    // first entry attaining the smallest, u2 at the first other entry attaining the
    // smallest of the rest (a later entry equal to u1 included), neither at BIG. Two
    // passes, each with a branch that is seldom taken, beat one pass with two that are
    // hard to predict.
    const int32_t b = first[i], e = first[i + 1];
    double m = BIG;
    int32_t at = -1;
    for (int32_t t = b; t < e; ++t) {
      const double h = cc[t] - v[kk[t]];
      if (h < m) {
        m = h;
        at = t;
      }
    }
    if (at >= 0) {
      u1 = m;
      t1 = at;
      j1 = kk[at];
      m = BIG;
      at = -1;
      for (int32_t t = b; t < e; ++t) {
        if (t == t1) continue;
        const double h = cc[t] - v[kk[t]];
        if (h < m) {
          m = h;
          at = t;
        }
      }
      if (at >= 0) {
        u2 = m;
        t2 = at;
        j2 = kk[at];
      }
    }
    if (j1 == 0) {  // nothing below BIG: leave the row to the search
      free_rows[++count] = i;
      ++k;
      continue;
    }
    u[i] = u2;
    int32_t i0 = y[j1];
    if (u2 - u1 > TIE_EPS) {
      const double lowered = u1 + (v[j1] - u2);
      const bool fell = lowered < v[j1];
      if (j2 != 0) scale[j1] = larger(larger(scale[j1], scale[j2], std::fabs(v[j1])), std::fabs(u1), std::fabs(u2));
      v[j1] = lowered;
      x[i] = j1;
      y[j1] = i;
      row_entry[i] = t1;
      if (i0 > 0 && fell && requeues > 0) {
        --requeues;
        free_rows[k] = i0;  // the displaced row goes next
      } else {
        if (i0 > 0) free_rows[++count] = i0;
        ++k;
      }
    } else {
      // A tie: no price change; if the best column is taken, the second one is used.
      if (i0 > 0) {
        if (u1 < u2) *near_tie = true;
        j1 = j2;
        t1 = t2;
        i0 = y[j2];
      }
      x[i] = j1;
      y[j1] = i;
      row_entry[i] = t1;
      ++k;
      if (i0 > 0) free_rows[++count] = i0;
    }
  }
  return count;
}

}  // namespace lap_phases
}  // namespace locmex
