// The method in its plain form: every phase step by step, full resets and full scans.
// Its phases are copies, not shared with the fast form, so that a fault in one cannot
// pass the differential tests by being in both.
// These rules, which keep it inside its arrays and finite on any problem that passes
// check_problem, go beyond the bare method; the fast form applies the same ones:
// - y starts at 0, and a column that no cost below BIG reaches stays unassigned in
//   the column reduction (instead of touching x[0]);
// - the entry lookup stays within the row (lap_rules.h);
// - in the row reduction, a row with no reduced cost below BIG waits for the search,
//   and so does a displaced row when the lowered price rounded back or the bound of
//   lap_rules.h is reached;
// - a search whose next distance level is not below BIG ends the call with
//   no_complete_assignment, before any pred entry is followed.
#include <vector>

#include "lap_literal.h"
#include "lap_rules.h"

namespace locmex {
namespace {

// Scratch of the searches, indexed by column 1..n.
struct Search {
  unsigned char* done;
  int32_t* pred;
  int32_t* col_list;
  double* dist;
};

// Column reduction.
void column_reduction(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y,
                      double* u, double* v) {
  for (int32_t j = 1; j <= n; ++j) {
    v[j] = BIG;
    y[j] = 0;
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

// Reduction transfer; returns the number of unassigned rows listed in free_rows.
int32_t reduction_transfer(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, double* u,
                           double* v, int32_t* free_rows) {
  int32_t count = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (x[i] < 0) {
      x[i] = -x[i];
    } else if (x[i] == 0) {
      free_rows[++count] = i;
    } else {
      const int32_t j1 = x[i];
      double m = BIG;
      for (int32_t t = first[i]; t < first[i + 1]; ++t) {
        const int32_t j = kk[t];
        if (j != j1 && cc[t] - v[j] < m) m = cc[t] - v[j];
      }
      u[i] = m;
      v[j1] = cc[entry_of(i, j1, kk, first)] - m;
    }
  }
  return count;
}

// Augmenting row reduction, one pass over free_rows[1..f0]; returns the length of the
// new list, built in place.
int32_t augmenting_row_reduction(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x,
                                 int32_t* y, double* u, double* v, int32_t* free_rows, int32_t f0) {
  int32_t count = 0;
  int32_t k = 1;
  int64_t requeues = arr_requeue_limit(n);
  while (k <= f0) {
    const int32_t i = free_rows[k];
    double u1 = BIG, u2 = BIG;
    int32_t j1 = 0, j2 = 0;
    for (int32_t t = first[i]; t < first[i + 1]; ++t) {
      const int32_t j = kk[t];
      const double h = cc[t] - v[j];
      if (h < u2) {
        if (h >= u1) {
          u2 = h;
          j2 = j;
        } else {
          u2 = u1;
          j2 = j1;
          u1 = h;
          j1 = j;
        }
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
      v[j1] = lowered;
      x[i] = j1;
      y[j1] = i;
      if (i0 > 0 && fell && requeues > 0) {
        --requeues;
        free_rows[k] = i0;
      } else {
        if (i0 > 0) free_rows[++count] = i0;
        ++k;
      }
    } else {
      if (i0 > 0) {
        j1 = j2;
        i0 = y[j2];
      }
      x[i] = j1;
      y[j1] = i;
      ++k;
      if (i0 > 0) free_rows[++count] = i0;
    }
  }
  return count;
}

// Marks the ready columns col_list[1..ready] done; returns the first unassigned one
// among them, or 0.
int32_t take_ready(const int32_t* y, int32_t ready, Search& s) {
  for (int32_t p = 1; p <= ready; ++p) {
    const int32_t j = s.col_list[p];
    if (y[j] == 0) return j;
    s.done[j] = 1;
  }
  return 0;
}

// A new distance level: every column not done at the smallest distance, in column order,
// onto the ready list. Returns dmin, BIG when no column is reached.
double next_level(int32_t n, int32_t* ready, Search& s) {
  double dmin = BIG;
  for (int32_t j = 1; j <= n; ++j) {
    if (s.done[j] || !(s.dist[j] <= dmin)) continue;
    if (s.dist[j] < dmin) {
      dmin = s.dist[j];
      *ready = 1;
      s.col_list[1] = j;
    } else {
      s.col_list[++*ready] = j;
    }
  }
  return dmin;
}

// Scans the row holding column j0 at distance level dmin; returns an unassigned column
// reached at dmin, or 0.
int32_t scan_row(const double* cc, const int32_t* kk, const int32_t* first, const int32_t* y, const double* v,
                 int32_t j0, double dmin, int32_t* ready, Search& s) {
  const int32_t i = y[j0];
  const double tj = (cc[entry_of(i, j0, kk, first)] - v[j0]) - dmin;
  for (int32_t t = first[i]; t < first[i + 1]; ++t) {
    const int32_t j = kk[t];
    if (s.done[j]) continue;
    const double dj = (cc[t] - v[j]) - tj;
    if (dj < s.dist[j]) {
      s.dist[j] = dj;
      s.pred[j] = i;
      if (dj == dmin) {
        if (y[j] == 0) return j;
        s.col_list[++*ready] = j;
        s.done[j] = 1;
      }
    }
  }
  return 0;
}

// Shortest augmenting path from the unassigned row i0, with the price update of the
// columns scanned before the last distance level. Returns the unassigned column it ends
// at, or 0 when none lies below BIG.
int32_t shortest_path(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, const int32_t* y, double* v,
                      int32_t i0, Search& s) {
  for (int32_t j = 1; j <= n; ++j) {
    s.dist[j] = BIG;
    s.done[j] = 0;
  }
  double dmin = BIG;
  int32_t ready = 0;
  for (int32_t t = first[i0]; t < first[i0 + 1]; ++t) {
    const int32_t j = kk[t];
    const double h = cc[t] - v[j];
    s.dist[j] = h;
    s.pred[j] = i0;
    if (h < dmin) {
      dmin = h;
      ready = 1;
      s.col_list[1] = j;
    } else if (h == dmin) {
      s.col_list[++ready] = j;
    }
  }
  if (!(dmin < BIG)) return 0;
  int32_t end = take_ready(y, ready, s);
  if (end != 0) return end;  // no price change
  int32_t high = n, last = n + 1;
  while (end == 0) {
    const int32_t j0 = s.col_list[ready--];
    s.col_list[high--] = j0;
    end = scan_row(cc, kk, first, y, v, j0, dmin, &ready, s);
    if (end == 0 && ready == 0) {
      last = high + 1;
      dmin = next_level(n, &ready, s);
      if (!(dmin < BIG)) return 0;
      end = take_ready(y, ready, s);
    }
  }
  for (int32_t q = last; q <= n; ++q) {
    const int32_t j = s.col_list[q];
    v[j] = (s.dist[j] - dmin) + v[j];
  }
  return end;
}

// Reassigns along pred from the unassigned column `end` back to row i0.
void augment(int32_t* x, int32_t* y, const int32_t* pred, int32_t i0, int32_t end) {
  int32_t j = end, i;
  do {
    i = pred[j];
    y[j] = i;
    const int32_t next = x[i];
    x[i] = j;
    j = next;
  } while (i != i0);
}

// Duals and total.
double duals(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, const int32_t* x, double* u,
             const double* v) {
  double sum = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t t = entry_of(i, x[i], kk, first);
    u[i] = cc[t] - v[x[i]];
    sum = sum + cc[t];
  }
  return sum;
}

}  // namespace

LapStatus lap_literal(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y,
                      double* u, double* v, double* total) {
  *total = 0.0;
  if (n <= 0) return LapStatus::ok;
  std::vector<unsigned char> done(static_cast<size_t>(n) + 1);
  std::vector<int32_t> pred(static_cast<size_t>(n) + 2);
  std::vector<int32_t> free_rows(static_cast<size_t>(n) + 2);
  std::vector<int32_t> col_list(static_cast<size_t>(n) + 2);
  std::vector<double> dist(static_cast<size_t>(n) + 2);
  Search s{done.data(), pred.data(), col_list.data(), dist.data()};

  column_reduction(n, cc, kk, first, x, y, u, v);
  int32_t count = reduction_transfer(n, cc, kk, first, x, u, v, free_rows.data());
  for (int pass = 0; pass < 2; ++pass)
    count = augmenting_row_reduction(n, cc, kk, first, x, y, u, v, free_rows.data(), count);
  for (int32_t f = 1; f <= count; ++f) {
    const int32_t i0 = free_rows[f];
    const int32_t end = shortest_path(n, cc, kk, first, y, v, i0, s);
    if (end == 0) return LapStatus::no_complete_assignment;
    augment(x, y, pred.data(), i0, end);
  }
  *total = duals(n, cc, kk, first, x, u, v);
  return LapStatus::ok;
}

}  // namespace locmex
