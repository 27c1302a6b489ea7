// The solver that ships. It produces the plain form's results bit for bit; only the
// bookkeeping of the shortest-path search differs: each search resets just the columns
// it touched, and a heap ordered by (distance, column) yields each new distance level
// — all unscanned columns at the minimum, in increasing column order — without a scan
// over all n columns.
#include "lap.h"
#include "lap_rules.h"

namespace locmex {
namespace {

// Column state bits during one search.
constexpr unsigned char kTouched = 1;  // dist/pred written in this search
constexpr unsigned char kDone = 2;     // on the ready list or scanned
constexpr unsigned char kListed = 4;   // on the ready list while the first row is scanned

struct HeapItem {
  double d;
  int32_t j;
};

// Working arrays of the shortest-path searches, all indexed by column 1..n.
struct Search {
  double* dist;
  int32_t* pred;
  int32_t* col_list;  // ready list at 1..ready, scanned columns downward from n
  unsigned char* state;
  HeapItem* heap;     // unscanned reached columns, min-heap on (d, j)
  int32_t* heap_pos;  // position in heap, or -1
  int32_t* touched;   // columns to reset after the search
  int32_t heap_size;
  int32_t touched_count;
};

size_t round_up(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

// The carved layout; also computes the size when base is null.
size_t carve(int32_t n, unsigned char* base, Search* s, int32_t** free_rows) {
  const size_t m = static_cast<size_t>(n) + 2;
  size_t at = 0;
  auto take = [&](size_t bytes) {
    unsigned char* p = base ? base + at : nullptr;
    at += round_up(bytes);
    return p;
  };
  unsigned char* dist = take(m * sizeof(double));
  unsigned char* heap = take(m * sizeof(HeapItem));
  unsigned char* pred = take(m * sizeof(int32_t));
  unsigned char* col_list = take(m * sizeof(int32_t));
  unsigned char* heap_pos = take(m * sizeof(int32_t));
  unsigned char* touched = take(m * sizeof(int32_t));
  unsigned char* rows = take(m * sizeof(int32_t));
  unsigned char* state = take(m);
  if (base) {
    s->dist = reinterpret_cast<double*>(dist);
    s->heap = reinterpret_cast<HeapItem*>(heap);
    s->pred = reinterpret_cast<int32_t*>(pred);
    s->col_list = reinterpret_cast<int32_t*>(col_list);
    s->heap_pos = reinterpret_cast<int32_t*>(heap_pos);
    s->touched = reinterpret_cast<int32_t*>(touched);
    s->state = state;
    s->heap_size = 0;
    s->touched_count = 0;
    *free_rows = reinterpret_cast<int32_t*>(rows);
  }
  return at;
}

// Step 1. Every column's price becomes its smallest cost and y[j] the first row that
// attains it; a row winning several columns keeps the highest, marked negative.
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

// Step 2. Rows that won one column pass its slack to the price; rows that won none are
// listed in free_rows[1..count]. Returns count.
int32_t reduction_transfer(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x,
                           double* u, double* v, int32_t* free_rows) {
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

// Step 3, one pass: each listed row takes its best column; the new list of unassigned
// rows is built in place over the old one (writes never overtake reads). Returns its length.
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
      v[j1] = u1 + (v[j1] - u2);
      x[i] = j1;
      y[j1] = i;
      if (i0 > 0 && requeues > 0) {
        --requeues;
        free_rows[k] = i0;  // the displaced row goes next
      } else {
        if (i0 > 0) free_rows[++count] = i0;
        ++k;
      }
    } else {
      // A tie: no price change; if the best column is taken, the second one is used.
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

bool heap_less(const HeapItem& a, const HeapItem& b) { return a.d < b.d || (!(b.d < a.d) && a.j < b.j); }

void heap_place(Search& s, int32_t at, HeapItem item) {
  s.heap[at] = item;
  s.heap_pos[item.j] = at;
}

void heap_sift_up(Search& s, int32_t at, HeapItem item) {
  while (at > 0) {
    const int32_t parent = (at - 1) / 2;
    if (!heap_less(item, s.heap[parent])) break;
    heap_place(s, at, s.heap[parent]);
    at = parent;
  }
  heap_place(s, at, item);
}

// Inserts column j at distance d, or lowers its key to d.
void heap_update(Search& s, int32_t j, double d) {
  const int32_t at = s.heap_pos[j] >= 0 ? s.heap_pos[j] : s.heap_size++;
  heap_sift_up(s, at, HeapItem{d, j});
}

HeapItem heap_pop(Search& s) {
  const HeapItem top = s.heap[0];
  s.heap_pos[top.j] = -1;
  const HeapItem item = s.heap[--s.heap_size];
  const int32_t size = s.heap_size;
  if (size > 0) {
    int32_t at = 0;
    for (;;) {
      int32_t child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && heap_less(s.heap[child + 1], s.heap[child])) ++child;
      if (!heap_less(s.heap[child], item)) break;
      heap_place(s, at, s.heap[child]);
      at = child;
    }
    heap_place(s, at, item);
  }
  return top;
}

void touch(Search& s, int32_t j) {
  s.state[j] = kTouched;
  s.touched[s.touched_count++] = j;
}

// Step 4 for the unassigned row i0: a Dijkstra search over reduced costs from i0 to the
// nearest unassigned column, then the deferred price update of the columns scanned
// before the last distance level. Returns that column, or 0 when none lies below BIG.
int32_t shortest_path(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, const int32_t* y,
                      double* v, int32_t i0, Search& s) {
  double* const dist = s.dist;
  unsigned char* const state = s.state;
  int32_t* const col_list = s.col_list;
  double dmin = BIG;
  int32_t ready = 0;
  for (int32_t t = first[i0]; t < first[i0 + 1]; ++t) {
    const int32_t j = kk[t];
    const double h = cc[t] - v[j];
    if (!(state[j] & kTouched)) touch(s, j);
    dist[j] = h;  // a column listed twice keeps its later value
    s.pred[j] = i0;
    if (h < dmin) {
      for (int32_t p = 1; p <= ready; ++p) state[col_list[p]] &= static_cast<unsigned char>(~kListed);
      dmin = h;
      ready = 1;
      col_list[1] = j;
      state[j] |= kListed;
    } else if (h == dmin && !(state[j] & kListed)) {
      col_list[++ready] = j;
      state[j] |= kListed;
    }
  }
  if (!(dmin < BIG)) return 0;
  for (int32_t p = 1; p <= ready; ++p) {
    const int32_t j = col_list[p];
    if (y[j] == 0) return j;  // the path ends at once, no price change
    state[j] |= kDone;
  }
  for (int32_t q = 0; q < s.touched_count; ++q) {
    const int32_t j = s.touched[q];
    if (!(state[j] & kDone) && dist[j] < BIG) heap_update(s, j, dist[j]);
  }

  int32_t high = n, last = n + 1, end = 0;
  while (end == 0) {
    const int32_t j0 = col_list[ready--];
    col_list[high--] = j0;
    const int32_t i = y[j0];
    const double tj = (cc[entry_of(i, j0, kk, first)] - v[j0]) - dmin;
    for (int32_t t = first[i]; t < first[i + 1]; ++t) {
      const int32_t j = kk[t];
      if (state[j] & kDone) continue;
      const double dj = (cc[t] - v[j]) - tj;
      if (!(dj < dist[j])) continue;
      if (!(state[j] & kTouched)) touch(s, j);
      dist[j] = dj;
      s.pred[j] = i;
      if (dj == dmin) {
        if (y[j] == 0) {
          end = j;
          break;
        }
        col_list[++ready] = j;
        state[j] |= kDone;
      } else {
        heap_update(s, j, dj);
      }
    }
    if (end != 0 || ready > 0) continue;

    // A new distance level: every unscanned column at the smallest distance.
    last = high + 1;
    while (s.heap_size > 0 && (state[s.heap[0].j] & kDone)) heap_pop(s);
    if (s.heap_size == 0) return 0;
    dmin = s.heap[0].d;
    while (s.heap_size > 0) {
      const HeapItem top = s.heap[0];
      if (state[top.j] & kDone) {
        heap_pop(s);
      } else if (top.d == dmin) {
        heap_pop(s);
        col_list[++ready] = top.j;
      } else {
        break;
      }
    }
    for (int32_t p = 1; p <= ready; ++p) {
      const int32_t j = col_list[p];
      if (y[j] == 0) {
        end = j;
        break;
      }
      state[j] |= kDone;
    }
  }
  for (int32_t q = last; q <= n; ++q) {
    const int32_t j = col_list[q];
    v[j] = (dist[j] - dmin) + v[j];
  }
  return end;
}

// Clears what one search left, ready for the next.
void reset_search(Search& s) {
  for (int32_t q = 0; q < s.touched_count; ++q) {
    const int32_t j = s.touched[q];
    s.dist[j] = BIG;
    s.state[j] = 0;
    s.heap_pos[j] = -1;
  }
  s.touched_count = 0;
  s.heap_size = 0;
}

// Reassigns along pred from the unassigned column `end` back to the row i0.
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

// Step 5: row duals from the final prices, and the total cost in row order.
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

size_t lap_scratch_bytes(int32_t n) { return carve(n < 0 ? 0 : n, nullptr, nullptr, nullptr); }

LapStatus lap(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y,
              double* u, double* v, void* scratch, double* total) {
  *total = 0.0;
  if (n <= 0) return LapStatus::ok;
  Search s{};
  int32_t* free_rows = nullptr;
  carve(n, static_cast<unsigned char*>(scratch), &s, &free_rows);

  column_reduction(n, cc, kk, first, x, y, u, v);
  int32_t count = reduction_transfer(n, cc, kk, first, x, u, v, free_rows);
  for (int pass = 0; pass < 2; ++pass)
    count = augmenting_row_reduction(n, cc, kk, first, x, y, u, v, free_rows, count);

  for (int32_t j = 1; j <= n; ++j) {
    s.dist[j] = BIG;
    s.state[j] = 0;
    s.heap_pos[j] = -1;
  }
  for (int32_t f = 1; f <= count; ++f) {
    const int32_t i0 = free_rows[f];
    const int32_t end = shortest_path(n, cc, kk, first, y, v, i0, s);
    if (end == 0) return LapStatus::no_complete_assignment;
    augment(x, y, s.pred, i0, end);
    reset_search(s);
  }
  *total = duals(n, cc, kk, first, x, u, v);
  return LapStatus::ok;
}

}  // namespace locmex
