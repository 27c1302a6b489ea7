// The shortest-path searches of the solver that ships. They give the plain form's results
// bit for bit; only the bookkeeping of the search differs: each search resets just the columns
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
#include "lap_phases.h"
#include "lap_simd.h"

namespace locmex {
namespace lap_phases {
namespace {

// Column state bits during one search.
constexpr uint32_t kDone = 1;     // on the ready list or scanned
constexpr uint32_t kPending = 2;  // on the pending list
constexpr uint32_t kParked = 4;   // on the parked list
constexpr uint32_t kHeap = 8;     // in the heap

// A done column's distance moves to list_dist and this takes its place, so that one
// comparison (dj < dist) also skips done columns: nothing compares below it.
constexpr double kDoneDist = -std::numeric_limits<double>::infinity();
// As the level of pair_at_level, it lets the distance test alone decide: no distance
// lies above it.
constexpr double kNoLevel = std::numeric_limits<double>::infinity();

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
  // Entry t lowers column j's distance to dj; true where it ends the search.
  auto take = [&](int32_t t, int32_t j, Column& c, double dj) {
    s.pred[j] = Reach{j0, t};
    if (dj == dmin) {
      c.dist = dj;
      if (c.held < 0) return true;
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
      if (state & kPending) return false;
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
    return false;
  };
  if (kDeferred) {
    // Few entries lie at or below dmin: two are tested at a time, and a pair of
    // others costs one branch. Lane 0's entry taken changes nothing lane 1 tested.
    int32_t t = c0.begin;
    for (; t + 1 < c0.end; t += 2) {
      const int32_t ja = kk[t], jb = kk[t + 1];
      const uint32_t in = pair_at_level(cc, t, &col[ja].v, &col[jb].v, tj, dmin);
      if (in == 0) continue;
      if ((in & 1u) && take(t, ja, col[ja], (cc[t] - col[ja].v) - tj)) {
        end = ja;
        break;
      }
      if ((in & 2u) && take(t + 1, jb, col[jb], (cc[t + 1] - col[jb].v) - tj)) {
        end = jb;
        break;
      }
    }
    if (end == 0 && t < c0.end) {
      const int32_t j = kk[t];
      Column& c = col[j];
      const double dj = (cc[t] - c.v) - tj;
      if (dj <= dmin && dj < c.dist && take(t, j, c, dj)) end = j;  // done columns fail
    }
  } else {
    // Many entries lower a distance, without a pattern: they are listed first without a
    // branch, then taken in storage order. The entries name distinct columns and taking
    // one changes no other's price or distance, so all the tests can come first; the
    // distance is formed again from the same operands, to the same bits.
    int32_t* const hit = s.hits;
    int32_t hits = 0;
    int32_t t = c0.begin;
    for (; t + 1 < c0.end; t += 2) {
      const uint32_t in = pair_at_level(cc, t, &col[kk[t]].v, &col[kk[t + 1]].v, tj, kNoLevel);
      hit[hits] = t;
      hits += static_cast<int32_t>(in & 1u);
      hit[hits] = t + 1;
      hits += static_cast<int32_t>(in >> 1);
    }
    if (t < c0.end) {
      const Column& c = col[kk[t]];
      hit[hits] = t;
      hits += ((cc[t] - c.v) - tj) < c.dist;  // done columns fail
    }
    for (int32_t q = 0; q < hits; ++q) {
      const int32_t e = hit[q];
      const int32_t j = kk[e];
      Column& c = col[j];
      if (take(e, j, c, (cc[e] - c.v) - tj)) {
        end = j;
        break;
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
    auto lower = [&](int32_t t) {
      const int32_t j = kk[t];
      Column& c = col[j];
      const double dj = (cc[t] - c.v) - tj;
      if (!(dj < c.dist)) return;
      s.pred[j] = Reach{j0, t};
      c.dist = dj;
      mark_pending(s, j);
    };
    int32_t t = c0.begin;
    for (; t + 1 < c0.end; t += 2) {
      const uint32_t in = pair_at_level(cc, t, &col[kk[t]].v, &col[kk[t + 1]].v, tj, kNoLevel);
      if (in & 1u) lower(t);
      if (in & 2u) lower(t + 1);
    }
    if (t < c0.end) lower(t);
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

template <bool kTrack>
bool run_searches(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y,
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

}  // namespace

bool shortest_paths(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y,
                    double* v, int32_t count, const Rows& r, Search& s, bool track) {
  return track ? run_searches<true>(n, cc, kk, first, x, y, v, count, r, s)
               : run_searches<false>(n, cc, kk, first, x, y, v, count, r, s);
}

}  // namespace lap_phases
}  // namespace locmex
