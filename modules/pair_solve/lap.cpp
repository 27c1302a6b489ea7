// The solver that ships. It produces the plain form's results bit for bit; only the
// bookkeeping of the shortest-path search differs: each search resets just the columns
// it touched, a heap ordered by (distance, column) yields each new distance level — all
// unscanned columns at the minimum, in increasing column order — without a scan over
// all n columns (the reached columns far above the minimum wait outside it), and the
// distances a level lowers above its minimum can wait until the level turns out not to
// end the search (scan_row). During the searches a column's price, distance, state and
// the place of its holder's row sit in one record: an entry scanned costs one cache
// line, and a column scanned leads straight to its row.
#include <algorithm>
#include <cmath>
#include <limits>

#if !defined(__GNUC__) && !defined(__clang__) && defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

#include "lap.h"
#include "lap_rules.h"

namespace locmex {
namespace {

// Column state bits during one search.
constexpr uint32_t kDone = 1;     // on the ready list or scanned
constexpr uint32_t kPending = 2;  // on the pending list
constexpr uint32_t kParked = 4;   // on the parked list
constexpr uint32_t kHeap = 8;     // in the heap

// A done column's distance moves to list_dist and this takes its place, so that one
// comparison (dj < dist) also skips done columns: nothing compares below it.
constexpr double kDoneDist = -std::numeric_limits<double>::infinity();

struct Column {
  double v;       // price
  double dist;    // tentative distance in the current search, BIG when not reached
  int32_t begin;  // entries of the holding row: begin .. end-1
  int32_t end;
  int32_t held;  // position of the holding row's entry in this column; -1: unassigned
  uint32_t state;
};

// How a column was last reached: through the row holding column `via` (0: from the
// search's own row), by entry `entry` of that row.
struct Reach {
  int32_t via;
  int32_t entry;
};

struct HeapItem {
  double d;
  int32_t j;
};

// Working arrays of the shortest-path searches, indexed by column 1..n unless noted.
struct Search {
  Column* col;
  Reach* pred;
  int32_t* col_list;  // ready list at 1..ready, scanned columns downward from n
  double* list_dist;  // distance of the column at each position of col_list
  HeapItem* heap;     // reached unscanned columns, min-heap on (d, j), from 0
  int32_t* heap_pos;  // position in heap, or -1
  int32_t* pending;   // columns whose distance fell since the heap was last brought up to date
  // Reached columns above bound wait on the parked list instead of the heap: most never
  // come near the minimum before their search ends. Every column in the heap lies at or
  // below bound, every parked one above it, so the heap's top is the smallest of all.
  int32_t* parked;
  double bound;
  int32_t parked_count;
  int32_t heap_size;
  int32_t pending_count;
  int32_t ready;  // where the search left col_list: 1..ready and high+1..n
  int32_t high;
  // Scans so far in distance levels that ended their search, and in levels that did
  // not: which of the two dominates decides whether a level defers (see scan_row).
  int64_t ending_scans;
  int64_t passing_scans;
  // scale[j], by column: the largest magnitude among the sums that formed price j (0
  // for a price that is a cost), so that the final check judges each entry by the
  // rounding its own sums can hold. The steps before the searches keep it always (a few
  // operations per price written); the searches only where the row reduction took a
  // near tie, the one case the check runs, with met, the largest magnitude the current
  // search has met.
  double* scale;
  double met;
};

// Per-row arrays, indexed by row 1..n.
struct Rows {
  int32_t* free_rows;  // unassigned rows at 1..count
  int32_t* entry;      // position of the entry by which row i holds column x[i]
};

size_t round_up(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

// The carved layout; also computes the size when base is null.
size_t carve(int32_t n, unsigned char* base, Search* s, Rows* r) {
  const size_t m = static_cast<size_t>(n) + 2;
  size_t at = 0;
  auto take = [&](size_t bytes) {
    unsigned char* p = base ? base + at : nullptr;
    at += round_up(bytes);
    return p;
  };
  unsigned char* col = take(m * sizeof(Column));
  unsigned char* pred = take(m * sizeof(Reach));
  unsigned char* heap = take(m * sizeof(HeapItem));
  unsigned char* col_list = take(m * sizeof(int32_t));
  unsigned char* list_dist = take(m * sizeof(double));
  unsigned char* heap_pos = take(m * sizeof(int32_t));
  unsigned char* pending = take(m * sizeof(int32_t));
  unsigned char* parked = take(m * sizeof(int32_t));
  unsigned char* free_rows = take(m * sizeof(int32_t));
  unsigned char* entry = take(m * sizeof(int32_t));
  unsigned char* scale = take(m * sizeof(double));
  if (base) {
    s->col = reinterpret_cast<Column*>(col);
    s->pred = reinterpret_cast<Reach*>(pred);
    s->heap = reinterpret_cast<HeapItem*>(heap);
    s->col_list = reinterpret_cast<int32_t*>(col_list);
    s->list_dist = reinterpret_cast<double*>(list_dist);
    s->heap_pos = reinterpret_cast<int32_t*>(heap_pos);
    s->pending = reinterpret_cast<int32_t*>(pending);
    s->parked = reinterpret_cast<int32_t*>(parked);
    s->heap_size = s->pending_count = s->parked_count = 0;
    s->ending_scans = s->passing_scans = 0;
    r->free_rows = reinterpret_cast<int32_t*>(free_rows);
    r->entry = reinterpret_cast<int32_t*>(entry);
    s->scale = reinterpret_cast<double*>(scale);
    s->met = 0.0;
  }
  return at;
}

double larger(double a, double b) { return a < b ? b : a; }

double larger(double a, double b, double c) { return larger(larger(a, b), c); }

// Column reduction. Every column's price becomes its smallest cost and y[j] the first row that
// attains it; a row winning several columns keeps the highest, marked negative.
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

// Reduction transfer. Rows that won one column pass its slack to the price; rows that won none are
// listed in free_rows[1..count]. Returns count. row_entry[i] becomes the position of the
// entry of every assigned row i in its column, here and wherever x[i] changes.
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

// Augmenting row reduction, one pass: each listed row takes its best column; the new list of unassigned
// rows is built in place over the old one (writes never overtake reads). Returns its length.
// *near_tie becomes true when a row takes its second column over a first one cheaper by
// at most TIE_EPS: the one step that can leave a reduced cost below zero by more than
// rounding.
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

// Heap order: distance, then column number, so equal distances come out in increasing
// column order. Distances in the heap are never NaN.
bool heap_less(const HeapItem& a, const HeapItem& b) { return a.d < b.d || (!(b.d < a.d) && a.j < b.j); }

// A refill of the heap takes kept / kRefillShare of the parked columns, at least
// kRefillLeast. Measured on the n = 1e4 tiny-cost and uniform problems (8/16, 16/16, 8/8,
// 2/32, 1/32, 4/64 and twice-doubling 32 tried).
constexpr int32_t kRefillLeast = 4;
constexpr int32_t kRefillShare = 32;

constexpr int32_t kArity = 4;  // shallower than binary; a node's children share a cache line

void heap_place(Search& s, int32_t at, HeapItem item) {
  s.heap[at] = item;
  s.heap_pos[item.j] = at;
}

// Inserts column j at distance d, or lowers its key to d.
void heap_update(Search& s, int32_t j, double d) {
  int32_t at = s.heap_pos[j];
  if (at < 0) {
    at = s.heap_size++;
    s.col[j].state |= kHeap;
  }
  const HeapItem item{d, j};
  while (at > 0) {
    const int32_t parent = (at - 1) / kArity;
    if (!heap_less(item, s.heap[parent])) break;
    heap_place(s, at, s.heap[parent]);
    at = parent;
  }
  heap_place(s, at, item);
}

void heap_pop(Search& s) {
  s.heap_pos[s.heap[0].j] = -1;
  s.col[s.heap[0].j].state &= ~kHeap;
  const HeapItem item = s.heap[--s.heap_size];
  const int32_t size = s.heap_size;
  if (size == 0) return;
  int32_t at = 0;
  for (;;) {
    const int32_t child = kArity * at + 1;
    if (child >= size) break;
    int32_t best = child;
    const int32_t stop = child + kArity < size ? child + kArity : size;
    for (int32_t c = child + 1; c < stop; ++c)
      if (heap_less(s.heap[c], s.heap[best])) best = c;
    if (!heap_less(s.heap[best], item)) break;
    heap_place(s, at, s.heap[best]);
    at = best;
  }
  heap_place(s, at, item);
}

// A hint only: elsewhere (MSVC on arm64, say) it does nothing.
void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  (void)p;
#endif
}

// A column about to be scanned: its holder's row is fetched while other work goes on.
void prefetch_row(const double* cc, const int32_t* kk, const Column& c) {
  prefetch(cc + c.held);
  prefetch(kk + c.begin);
}

// Marks the column at position p of col_list done.
void set_done(Search& s, int32_t p) {
  Column& c = s.col[s.col_list[p]];
  c.state |= kDone;
  s.list_dist[p] = c.dist;
  c.dist = kDoneDist;
}

// Columns whose distance fell wait on the pending list and reach the heap only when a
// new distance level is needed; most searches end before that.
void mark_pending(Search& s, int32_t j) {
  if (s.col[j].state & kPending) return;
  s.col[j].state |= kPending;
  s.pending[s.pending_count++] = j;
}

void flush_pending(Search& s) {
  for (int32_t q = 0; q < s.pending_count; ++q) {
    const int32_t j = s.pending[q];
    Column& c = s.col[j];
    c.state &= ~kPending;
    if ((c.state & kDone) || !(c.dist < BIG)) continue;
    if (c.dist <= s.bound || (c.state & kHeap)) {
      c.state &= ~kParked;  // its entry on the parked list goes at the next refill
      heap_update(s, j, c.dist);
    } else if (!(c.state & kParked)) {
      c.state |= kParked;
      s.parked[s.parked_count++] = j;
    }
  }
  s.pending_count = 0;
}

// The heap has run empty: raises bound to take a thirty-second of the parked columns,
// at least four, and all at the new bound: few enough that most parked ones never
// reach the heap, many enough that the refills' passes cost less than the heap
// updates they save. work has parked_count free elements. Returns false when nothing
// is parked.
bool refill_heap(Search& s, double* work) {
  int32_t kept = 0;
  for (int32_t q = 0; q < s.parked_count; ++q) {
    const int32_t j = s.parked[q];
    const Column& c = s.col[j];
    if (!(c.state & kParked) || (c.state & kDone)) continue;
    work[kept] = c.dist;
    s.parked[kept++] = j;
  }
  s.parked_count = kept;
  if (kept == 0) return false;
  const int32_t take = std::max<int32_t>(kRefillLeast, kept / kRefillShare);
  if (kept > take) {
    std::nth_element(work, work + (take - 1), work + kept);
    s.bound = work[take - 1];
  } else {
    s.bound = *std::max_element(work, work + kept);
  }
  kept = 0;
  for (int32_t q = 0; q < s.parked_count; ++q) {
    const int32_t j = s.parked[q];
    Column& c = s.col[j];
    if (c.dist <= s.bound) {
      c.state &= ~kParked;
      heap_update(s, j, c.dist);
    } else {
      s.parked[kept++] = j;
    }
  }
  s.parked_count = kept;
  return true;
}

// Scans the row holding column j0 at the current distance level dmin. Returns an
// unassigned column reached at dmin, or 0; columns reached at dmin join the ready list,
// others whose distance fell the pending list.
//
// Deferred, the scan leaves the distances above dmin alone: when the level ends the
// search they are never needed, and when it does not, replay_level applies them, in scan
// order, before the next level is found. Entries of a row name distinct columns and
// every unscanned column lies above dmin, so taking the columns at dmin (and, after
// rounding, below it) at once and the rest later gives the same distances, the same
// pred and the same ready list. Where most scans fall in levels that end their search
// (costs with many equal values), this saves most writes and resets of a search.
// Tracked, it also notes the magnitudes its row's sums start from (Search::met).
template <bool kDeferred, bool kTrack>
int32_t scan_row(const double* cc, const int32_t* kk, int32_t j0, double dmin, int32_t* ready_io, Search& s) {
  Column* const col = s.col;
  const Column c0 = col[j0];
  const double h0 = cc[c0.held] - c0.v;
  const double tj = h0 - dmin;
  if (kTrack) s.met = larger(s.met, larger(std::fabs(h0), std::fabs(c0.v), s.scale[j0]));
  // The list lengths live in locals: stores into the lists could otherwise alias them.
  int32_t ready = *ready_io, pending_count = s.pending_count, parked_count = s.parked_count;
  int32_t* const col_list = s.col_list;
  int32_t* const pending = s.pending;
  int32_t* const parked = s.parked;
  const double bound = s.bound;
  int32_t end = 0;
  for (int32_t t = c0.begin; t < c0.end; ++t) {
    const int32_t j = kk[t];
    Column& c = col[j];
    const double dj = (cc[t] - c.v) - tj;
    if (kDeferred && !(dj <= dmin)) continue;
    if (!(dj < c.dist)) continue;  // done columns included
    s.pred[j] = Reach{j0, t};
    if (dj == dmin) {
      if (c.held < 0) {
        c.dist = dj;
        end = j;
        break;
      }
      col_list[++ready] = j;
      s.list_dist[ready] = dj;
      c.dist = kDoneDist;
      c.state |= kDone;
      prefetch_row(cc, kk, c);
    } else {
      // A column off the heap and above its bound is parked at once; the heap's own and
      // those coming below the bound wait for the next level's heap updates.
      c.dist = dj;
      const uint32_t state = c.state;
      if (state & kPending) continue;
      if (!(state & kHeap) && dj > bound) {
        if (!(state & kParked)) {
          c.state = state | kParked;
          parked[parked_count++] = j;
        }
      } else {
        c.state = state | kPending;
        pending[pending_count++] = j;
      }
    }
  }
  *ready_io = ready;
  s.pending_count = pending_count;
  s.parked_count = parked_count;
  return end;
}

// Applies what the deferred scans of a level left: the rows of the columns at
// col_list[top] down to col_list[bottom], in the order they were scanned. Every entry
// at or below dmin was taken by the scan itself, so only distances above it fall here.
void replay_level(const double* cc, const int32_t* kk, int32_t top, int32_t bottom, double dmin, Search& s) {
  Column* const col = s.col;
  for (int32_t p = top; p >= bottom; --p) {
    const int32_t j0 = s.col_list[p];
    const Column c0 = col[j0];
    const double tj = (cc[c0.held] - c0.v) - dmin;
    for (int32_t t = c0.begin; t < c0.end; ++t) {
      const int32_t j = kk[t];
      Column& c = col[j];
      const double dj = (cc[t] - c.v) - tj;
      if (!(dj < c.dist)) continue;
      s.pred[j] = Reach{j0, t};
      c.dist = dj;
      mark_pending(s, j);
    }
  }
}

// Shortest augmenting path for the unassigned row i0: a Dijkstra search over reduced costs from i0 to the
// nearest unassigned column, then the deferred price update of the columns scanned
// before the last distance level. Returns that column, or 0 when none lies below BIG.
// Tracked, every price it changes takes the largest magnitude of its sums into scale.
template <bool kTrack>
int32_t shortest_path(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t i0, Search& s) {
  Column* const col = s.col;
  int32_t* const col_list = s.col_list;
  double dmin = BIG;
  int32_t ready = 0;
  for (int32_t t = first[i0]; t < first[i0 + 1]; ++t) {
    const int32_t j = kk[t];
    Column& c = col[j];
    const double h = cc[t] - c.v;
    c.dist = h;
    s.pred[j] = Reach{0, t};
    if (h < dmin) {
      dmin = h;
      ready = 1;
      col_list[1] = j;
    } else if (h == dmin) {
      col_list[++ready] = j;
    }
  }
  s.ready = ready;
  s.high = n;
  if (!(dmin < BIG)) return 0;
  for (int32_t p = 1; p <= ready; ++p) {
    const int32_t j = col_list[p];
    if (col[j].held < 0) return j;  // the path ends at once, no price change
    set_done(s, p);
    prefetch_row(cc, kk, col[j]);
  }
  for (int32_t t = first[i0]; t < first[i0 + 1]; ++t) mark_pending(s, kk[t]);

  int32_t high = n, last = n + 1, end = 0;
  int32_t level_top = n;  // position of the level's first scan
  bool deferred = s.ending_scans >= s.passing_scans;
  if (kTrack) s.met = 0.0;
  s.bound = -BIG;
  for (;;) {
    const int32_t j0 = col_list[ready];
    col_list[high] = j0;
    s.list_dist[high--] = s.list_dist[ready--];
    end = deferred ? scan_row<true, kTrack>(cc, kk, j0, dmin, &ready, s)
                   : scan_row<false, kTrack>(cc, kk, j0, dmin, &ready, s);
    if (end != 0) break;
    if (ready > 0) continue;

    // A new distance level: every unscanned column at the smallest distance.
    s.passing_scans += level_top - high;
    if (deferred) replay_level(cc, kk, level_top, high + 1, dmin, s);
    level_top = high;
    deferred = s.ending_scans >= s.passing_scans;
    last = high + 1;
    flush_pending(s);
    for (;;) {
      while (s.heap_size > 0 && (col[s.heap[0].j].state & kDone)) heap_pop(s);
      if (s.heap_size > 0 || !refill_heap(s, s.list_dist + 1)) break;
    }
    if (s.heap_size == 0) {
      s.ready = 0;
      s.high = high;
      return 0;
    }
    dmin = s.heap[0].d;
    while (s.heap_size > 0) {
      const HeapItem top = s.heap[0];
      if (col[top.j].state & kDone) {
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
      if (col[j].held < 0) {
        end = j;
        break;
      }
      set_done(s, p);
      prefetch_row(cc, kk, col[j]);
    }
    if (end != 0) break;
  }
  s.ending_scans += level_top - high;
  const double met = kTrack ? larger(s.met, std::fabs(dmin), larger(std::fabs(col[end].v), s.scale[end])) : 0.0;
  for (int32_t q = last; q <= n; ++q) {
    const int32_t j = col_list[q];
    Column& c = col[j];
    if (kTrack) s.scale[j] = larger(s.scale[j], met, std::fabs(c.v));
    c.v = (s.list_dist[q] - dmin) + c.v;
  }
  s.ready = ready;
  s.high = high;
  return end;
}

void reset_column(Column& c) {
  c.dist = BIG;
  c.state = 0;
}

// Clears what the search from row i0 left, ready for the next. Every column it reached is
// in row i0 or in one of its lists (the ready list, the scanned ones, the pending list,
// the heap) or is the column it ended at.
void reset_search(int32_t n, const int32_t* kk, const int32_t* first, int32_t i0, int32_t end, Search& s) {
  if (end != 0) reset_column(s.col[end]);
  for (int32_t t = first[i0]; t < first[i0 + 1]; ++t) reset_column(s.col[kk[t]]);
  for (int32_t q = 1; q <= s.ready; ++q) reset_column(s.col[s.col_list[q]]);
  for (int32_t q = s.high + 1; q <= n; ++q) reset_column(s.col[s.col_list[q]]);
  for (int32_t q = 0; q < s.pending_count; ++q) reset_column(s.col[s.pending[q]]);
  for (int32_t q = 0; q < s.parked_count; ++q) reset_column(s.col[s.parked[q]]);
  for (int32_t q = 0; q < s.heap_size; ++q) {
    reset_column(s.col[s.heap[q].j]);
    s.heap_pos[s.heap[q].j] = -1;
  }
  s.heap_size = s.pending_count = s.parked_count = 0;
}

// Column j now held by row i through entry t.
void hold(const int32_t* first, Column& c, int32_t i, int32_t t) {
  c.begin = first[i];
  c.end = first[i + 1];
  c.held = t;
}

// Reassigns along pred from the unassigned column `end` back to the row i0.
void augment(const int32_t* first, int32_t* x, int32_t* y, const Rows& r, Search& s, int32_t i0, int32_t end) {
  int32_t j = end, i;
  do {
    const Reach reach = s.pred[j];
    i = reach.via != 0 ? y[reach.via] : i0;
    r.entry[i] = reach.entry;
    y[j] = i;
    hold(first, s.col[j], i, reach.entry);
    const int32_t next = x[i];
    x[i] = j;
    j = next;
  } while (i != i0);
}

// Shortest augmenting paths for all rows left unassigned. Returns false when a search finds no path.
template <bool kTrack>
bool shortest_paths(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y,
                    double* v, int32_t count, const Rows& r, Search& s) {
  if (count == 0) return true;
  for (int32_t j = 1; j <= n; ++j) {
    Column& c = s.col[j];
    c = Column{v[j], BIG, 0, 0, -1, 0};
    if (y[j] != 0) hold(first, c, y[j], r.entry[y[j]]);
    s.heap_pos[j] = -1;
  }
  bool complete = true;
  for (int32_t f = 1; f <= count && complete; ++f) {
    const int32_t i0 = r.free_rows[f];
    const int32_t end = shortest_path<kTrack>(n, cc, kk, first, i0, s);
    complete = end != 0;
    if (complete) augment(first, x, y, r, s, i0, end);
    reset_search(n, kk, first, i0, end, s);
  }
  for (int32_t j = 1; j <= n; ++j) v[j] = s.col[j].v;
  return complete;
}

// Duals and total: row duals from the final prices, and the total cost in row order.
double duals(int32_t n, const double* cc, const int32_t* x, const int32_t* row_entry, double* u, const double* v) {
  double sum = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t t = row_entry[i];
    u[i] = cc[t] - v[x[i]];
    sum = sum + cc[t];
  }
  return sum;
}

}  // namespace

size_t lap_scratch_bytes(int32_t n) { return carve(n < 0 ? 0 : n, nullptr, nullptr, nullptr); }

LapStatus lap(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y, double* u,
              double* v, void* scratch, double* total, LapReport* report) {
  *total = 0.0;
  LapReport own{};
  LapReport& rep = report ? *report : own;
  rep = LapReport{};
  if (n <= 0) return LapStatus::ok;
  Search s{};
  Rows r{};
  carve(n, static_cast<unsigned char*>(scratch), &s, &r);

  column_reduction(n, cc, kk, first, x, y, u, v, s.scale);
  int32_t count = reduction_transfer(n, cc, kk, first, x, u, v, r.free_rows, r.entry, s.scale);
  for (int pass = 0; pass < 2; ++pass)
    count = augmenting_row_reduction(n, cc, kk, first, x, y, u, v, r.free_rows, r.entry, s.scale, count, &rep.near_tie);
  const bool complete = rep.near_tie ? shortest_paths<true>(n, cc, kk, first, x, y, v, count, r, s)
                                     : shortest_paths<false>(n, cc, kk, first, x, y, v, count, r, s);
  if (!complete) return LapStatus::no_complete_assignment;
  *total = duals(n, cc, x, r.entry, u, v);
  if (rep.near_tie) rep.scale = s.scale;

  // A near tie can leave a row off its cheapest column, and the searches after it then
  // others. Freed, every row still assigned is at its minimum, as the exact search
  // requires; a round seldom leaves anything for the next.
  while (rep.near_tie && rep.rounds < kRepairRounds) {
    count = rows_off_minimum(n, cc, kk, first, x, u, v, s.scale, r.free_rows);
    if (count == 0) break;
    ++rep.rounds;
    rep.repaired += count;
    for (int32_t f = 1; f <= count; ++f) {
      const int32_t i = r.free_rows[f];
      y[x[i]] = 0;
      x[i] = 0;
    }
    if (!shortest_paths<true>(n, cc, kk, first, x, y, v, count, r, s)) return LapStatus::no_complete_assignment;
    *total = duals(n, cc, x, r.entry, u, v);
  }
  settle_sentinel_duals(n, cc, kk, first, x, y, u, v, s.scale, s.heap_pos, r.free_rows);
  return LapStatus::ok;
}

}  // namespace locmex
