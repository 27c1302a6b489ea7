#include "linking.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "candidate_index.h"
#include "same_emitter.h"
#include "same_emitter_packed.h"

namespace locmex {
namespace {

// Frames are compared as signed 32-bit numbers.
inline int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }

// The reference scan takes candidates in blocks: a block in which no row is past the
// window end and no row of another frame passes the first-axis box test is passed over
// without the row-by-row tests, which would reject every row of it the same way.
constexpr int32_t kScanBlock = 16;

// Kept out of line: inlined, the loop is unrolled into the caller and no longer vectorised.
#if defined(_MSC_VER)
#define LOCMEX_NOINLINE __declspec(noinline)
#else
#define LOCMEX_NOINLINE __attribute__((noinline))
#endif

LOCMEX_NOINLINE bool block_may_decide(const uint32_t* frame, const float* x0, int32_t j, int32_t fi, int32_t end,
                                      float xi0, float MaxDistance) {
  int hit = 0;
  for (int32_t t = 0; t < kScanBlock; ++t) {
    const int32_t fj = as_signed(frame[j + t]);
    const float dx = x0[j + t] - xi0;
    hit |= (fj > end) | ((fj != fi) & !(fabsf(dx) > MaxDistance));
  }
  return hit != 0;
}

inline bool too_far(float s, float MaxDistance) {
  if (kDoubleVariant) return std::sqrt(static_cast<double>(s)) > static_cast<double>(MaxDistance);
  return sqrtf(s) > MaxDistance;
}

// The end of i's frame window, or false when every frame lies past it. 64-bit, so
// MaxFrameGap = 2147483647 reaches every later frame instead of wrapping.
inline bool window_end(int32_t fi, int32_t MaxFrameGap, int32_t& end) {
  const int64_t e = static_cast<int64_t>(fi) + MaxFrameGap;
  if (e < INT32_MIN) return false;
  end = e > INT32_MAX ? INT32_MAX : static_cast<int32_t>(e);
  return true;
}

template <int32_t D>
inline void load_row(const WorkingState& w, int32_t i, float* xi, float* sei) {
  for (int32_t d = 0; d < D; ++d) {
    xi[d] = w.x[i + d * w.N];
    sei[d] = w.se[i + d * w.N];
  }
}

// Box and distance tests of candidate j against the position xi, then the same-emitter
// test, which fills m and sm with the merged position. A comparison that holds rejects;
// NaN makes none of them hold, so it never rejects. The pass is compiled for each axis
// count D; the reference scan keeps to the scalar pvalue, against which the packed one
// is compared.
template <int32_t D>
inline bool near_enough(const WorkingState& w, int32_t j, const float* xi, float MaxDistance) {
  const int32_t N = w.N;
  float diff[3];
  bool outside = false;  // one branch for the whole box
  for (int32_t d = 0; d < D; ++d) {
    diff[d] = w.x[j + d * N] - xi[d];
    outside |= fabsf(diff[d]) > MaxDistance;
  }
  if (outside) return false;
  float s = 0.0f;
  for (int32_t d = 0; d < D; ++d) s = s + diff[d] * diff[d];
  return !too_far(s, MaxDistance);
}

template <int32_t D, bool Packed>
inline float pair_pvalue(const WorkingState& w, int32_t j, const float* xi, const float* sei, float* m, float* sm) {
  float xj[3], sej[3];
  load_row<D>(w, j, xj, sej);
  if constexpr (Packed && D > 0) return pvalue_packed<D>(xi, sei, xj, sej, m, sm);
  return pvalue(xi, sei, xj, sej, D, m, sm);
}

template <int32_t D, bool Packed = true>
inline bool passes(const WorkingState& w, int32_t j, const float* xi, const float* sei, float LOS,
                   float MaxDistance, float* m, float* sm) {
  return near_enough<D>(w, j, xi, MaxDistance) && !(LOS > pair_pvalue<D, Packed>(w, j, xi, sei, m, sm));
}

// Root of set s, pointing every set on the way straight at it. Roots hold -(their size).
int32_t find_root(int32_t* parent, int32_t s) {
  int32_t r = s;
  while (parent[r] >= 0) r = parent[r];
  while (s != r) {
    const int32_t next = parent[s];
    parent[s] = r;
    s = next;
  }
  return r;
}

// Union by size, so a join costs near O(1) amortised whatever the order of joins.
void join_sets(int32_t* parent, int32_t a, int32_t b) {
  int32_t ra = find_root(parent, a), rb = find_root(parent, b);
  if (ra == rb) return;
  if (parent[ra] > parent[rb]) {
    const int32_t t = ra;
    ra = rb;
    rb = t;
  }
  parent[ra] += parent[rb];
  parent[rb] = ra;
}

// Connected sets as they start and join. During the pass the ID store holds, for each
// row, 1 + the set it was put in, or 0 for none; at most N / 2 sets start, each taking
// two rows that had none.
struct Sets {
  int32_t* parent;
  int32_t count;
};

size_t set_words(int32_t N) { return static_cast<size_t>(N > 0 ? N : 0) / 2 + 1; }

void record_merge(const WorkingState& w, Sets& sets, int32_t i, int32_t j) {
  const uint32_t a = w.ID[i], b = w.ID[j];
  if (a != 0 && b != 0) {
    join_sets(sets.parent, static_cast<int32_t>(a) - 1, static_cast<int32_t>(b) - 1);
    return;
  }
  // A new set when neither has one, else the one set there is; without branches, since
  // which case it is follows the data. The next set's root is written either way: the
  // entry is unused until that set starts.
  const bool fresh = (a | b) == 0;
  sets.parent[sets.count] = -1;
  sets.count += fresh;
  const uint32_t label = a | b | (fresh ? static_cast<uint32_t>(sets.count) : 0u);
  w.ID[i] = label;
  w.ID[j] = label;
}

// Merges row i into row j: j takes the weighted position (m, sm), i is cleared and
// records where it went.
template <int32_t D>
void merge_rows(const WorkingState& w, int32_t i, int32_t j, const float* m, const float* sm) {
  const int32_t N = w.N;
  for (int32_t d = 0; d < D; ++d) {
    w.x[j + d * N] = m[d];
    w.se[j + d * N] = sm[d];
    w.x[i + d * N] = 0.0f;
    w.se[i + d * N] = 0.0f;
  }
  w.into[i] = j + 1;
}

// Final IDs: joined sets are ranked by their earliest-started part, then single rows
// follow in input order. label holds one entry per set.
void number_rows(const WorkingState& w, Sets& sets, int32_t MaxConID, int32_t* label) {
  const uint32_t base = static_cast<uint32_t>(MaxConID) + 1u;
  int32_t* parent = sets.parent;
  for (int32_t s = 0; s < sets.count; ++s) label[s] = -1;
  int32_t labels = 0;
  for (int32_t s = 0; s < sets.count; ++s) {
    const int32_t r = find_root(parent, s);
    if (label[r] < 0) label[r] = labels++;
  }
  // Every set now points straight at its root, whose label is settled.
  for (int32_t s = 0; s < sets.count; ++s)
    if (parent[s] >= 0) label[s] = label[parent[s]];
  uint32_t next_single = base + static_cast<uint32_t>(labels);
  for (int32_t k = 0; k < w.N; ++k) {
    const uint32_t s = w.ID[k];
    const uint32_t single = next_single;
    next_single += s == 0;
    const uint32_t of_set = base + static_cast<uint32_t>(label[s ? s - 1 : 0]);  // read either way
    w.ID[k] = s ? of_set : single;
  }
}

// The reference: the first row j > i that row i merges into, or -1, found by walking the
// window row by row. The scan stops at the first row past the window end, skips rows of
// i's frame, and takes the first row passing the box, distance and same-emitter tests.
template <int32_t D>
int32_t scan_for_partner(const WorkingState& w, int32_t i, float LOS, float MaxDistance, int32_t MaxFrameGap,
                         float* m, float* sm) {
  const int32_t N = w.N;
  const int32_t fi = as_signed(w.frame[i]);
  int32_t end = 0;
  if (!window_end(fi, MaxFrameGap, end)) return -1;
  float xi[3], sei[3];
  load_row<D>(w, i, xi, sei);
  int32_t j = i + 1;
  while (j < N) {
    if (D > 0)
      while (N - j >= kScanBlock && !block_may_decide(w.frame, w.x, j, fi, end, xi[0], MaxDistance))
        j += kScanBlock;
    const int32_t block_end = N - j > kScanBlock ? j + kScanBlock : N;
    for (; j < block_end; ++j) {
      const int32_t fj = as_signed(w.frame[j]);
      if (fj > end) return -1;
      if (fj == fi) continue;
      if (passes<D, false>(w, j, xi, sei, LOS, MaxDistance, m, sm)) return j;
    }
  }
  return -1;
}

template <int32_t D>
int32_t link_by_scan(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap, Sets& sets) {
  int32_t merges = 0;
  for (int32_t i = 0; i + 1 < w.N; ++i) {
    float m[3], sm[3];
    const int32_t j = scan_for_partner<D>(w, i, LOS, MaxDistance, MaxFrameGap, m, sm);
    if (j < 0) continue;
    merge_rows<D>(w, i, j, m, sm);
    record_merge(w, sets, i, j);
    ++merges;
  }
  return merges;
}

// Cells at least MaxDistance wide, a little more so that rounding in the cell arithmetic
// can never split a passing pair by more than one cell; wider when the coordinates would
// lie too far out in cells that small (MaxDistance 0, negative or tiny).
double cell_width(const WorkingState& w, int32_t axes, float MaxDistance) {
  // The largest finite magnitude, compared as bit patterns (their order for non-negative
  // floats), so that the loop vectorises.
  int32_t top_bits = 0;
  for (int32_t d = 0; d < axes; ++d)
    for (int32_t k = 0; k < w.N; ++k) {
      uint32_t u;
      std::memcpy(&u, w.x + k + static_cast<size_t>(d) * w.N, 4);
      const int32_t b = static_cast<int32_t>(u & 0x7FFFFFFFu);
      const int32_t finite = b < 0x7F800000 ? b : 0;
      top_bits = finite > top_bits ? finite : top_bits;
    }
  float top;
  std::memcpy(&top, &top_bits, 4);
  double width = static_cast<double>(MaxDistance) * (1.0 + 0x1p-16);
  const double least = static_cast<double>(top) * 0x1p-22;
  if (!(width >= least)) width = least;
  if (!(width > 0.0)) width = 1.0;
  return width;
}

// The first row past the window end, found from the runs: a run of rows of i's frame lies
// inside its window unless MaxFrameGap is negative, when it stops the scan at once. The
// last answer is kept: runs before it were no higher than its end, so with a window end
// no lower the search goes on from there, a few runs by hand before the levels.
struct WindowStop {
  int32_t end = INT32_MIN, run = 0;
};

int32_t first_row_past(const FrameRuns& runs, WindowStop& last, int32_t i, int32_t run, int32_t fi, int32_t end) {
  const int32_t after = runs.start[run + 1];
  if (fi > end && i + 1 < after) return i + 1;
  int32_t r = run + 1;
  if (end >= last.end && last.run > r) r = last.run;
  const int32_t* frame_of = runs.level[0];
  for (int32_t steps = 0; r < runs.R && !(frame_of[r] > end); ++r)
    if (++steps > 8) {
      r = first_run_above(runs, r, end);
      break;
    }
  last.end = end;
  last.run = r;
  return runs.start[r];
}

// One grid search over the L lists around a position and the odd list (entry L): for
// each, the last row visited (prev) and the next (cur), so that a row moving into one of
// them is put back in row order without a walk; found is the list of the row reached.
template <int32_t L>
struct GridSearch {
  int32_t list[L + 1], prev[L + 1], cur[L + 1];
  int32_t found = -1;
};

// Puts the search at the heads of its lists; false when none holds a row below stop (the
// common case). Rows compare as unsigned, so that the -1 ending a list lies past every stop.
template <int32_t L>
inline bool start_search(const RowGrid& g, GridSearch<L>& q, uint32_t below) {
  uint32_t first = UINT32_MAX;
  for (int32_t k = 0; k <= L; ++k) {
    q.cur[k] = g.ends[q.list[k]].head;
    q.prev[k] = -1;
    first = static_cast<uint32_t>(q.cur[k]) < first ? static_cast<uint32_t>(q.cur[k]) : first;
  }
  return first < below;
}

// From where the search stands, in row order (each step takes the lowest next row of all
// lists), the first row below stop of another frame than fi that is near enough to xi
// and, with Full, passes the same-emitter test (filling m and sm). The search then stands
// at that row; -1 when there is none.
template <int32_t D, int32_t L, bool Full>
int32_t walk_lists(const WorkingState& w, const RowGrid& g, GridSearch<L>& q, int32_t fi, uint32_t below,
                   const float* xi, const float* sei, float LOS, float MaxDistance, float* m, float* sm) {
  const GridSlot* slots = g.slots;
  const int32_t ring = g.ring_mask;
  for (;;) {
    int32_t best = 0;
    uint32_t j = static_cast<uint32_t>(q.cur[0]);
    for (int32_t k = 1; k <= L; ++k) {
      const uint32_t c = static_cast<uint32_t>(q.cur[k]);
      const int32_t lower = -static_cast<int32_t>(c < j);  // a mask: the lowest list is data
      j = c < j ? c : j;
      best ^= (best ^ k) & lower;
    }
    if (j >= below) return -1;
    const int32_t r = static_cast<int32_t>(j);
    if (as_signed(w.frame[r]) != fi && near_enough<D>(w, r, xi, MaxDistance) &&
        (!Full || !(LOS > pair_pvalue<D, true>(w, r, xi, sei, m, sm)))) {
      q.found = best;
      return r;
    }
    q.prev[best] = r;
    q.cur[best] = slots[r & ring].next;
  }
}

// The first candidate below stop that passes every test, from the heads of the lists.
template <int32_t D, int32_t L>
int32_t search_lists(const WorkingState& w, const RowGrid& g, GridSearch<L>& q, int32_t fi, int32_t stop,
                     const float* xi, const float* sei, float LOS, float MaxDistance, float* m, float* sm) {
  const uint32_t below = static_cast<uint32_t>(stop);
  if (!start_search(g, q, below)) return -1;
  return walk_lists<D, L, true>(w, g, q, fi, below, xi, sei, LOS, MaxDistance, m, sm);
}

// Rows nd..stop-1 one by one, passing over runs of i's frame at once.
template <int32_t D>
int32_t scan_window(const WorkingState& w, const FrameRuns& runs, int32_t run, int32_t fi, int32_t nd, int32_t stop,
                    const float* xi, const float* sei, float LOS, float MaxDistance, float* m, float* sm) {
  for (int32_t j = nd; j < stop;) {
    if (as_signed(w.frame[j]) == fi) {
      j = runs.start[run_of(runs, run + 1, j) + 1];
      continue;
    }
    if (passes<D>(w, j, xi, sei, LOS, MaxDistance, m, sm)) return j;
    ++j;
  }
  return -1;
}

// Row j, live in the grid, has a new position: its slot takes its new cells and, when
// they lie in another list, it goes into that list in row order. A list the search
// looked through gives the place at once (after its last row visited, or at the head when
// none was); any other is walked, as is every list after a search by scan. Both lists
// carry the stamp of the batch of searches that moved j.
template <int32_t L>
LOCMEX_NOINLINE void relink_row(RowGrid& g, int32_t j, int32_t from, int32_t to, const GridSearch<L>* q) {
  unlink_row(g, from, j, q ? q->prev[q->found] : kFindPlace);
  int32_t prev = kFindPlace;
  if (q)
    for (int32_t k = 0; k <= L; ++k)
      if (q->list[k] == to) prev = q->prev[k];
  insert_row(g, to, j, prev);
}

template <int32_t Axes, int32_t L>
inline void move_row(RowGrid& g, const CellMap& c, int32_t j, const GridSearch<L>* q, int32_t stamp) {
  const int32_t from = list_of_slot<Axes>(c, g.slots[slot(g, j)]);
  const int32_t to = place_row<Axes>(g, c, j);
  g.ends[from].stamp = stamp;
  if (to == from) return;
  g.ends[to].stamp = stamp;
  relink_row<L>(g, j, from, to, q);
}

// Rows of one frame are searched in batches. Their merges go into later frames only, so
// the searches of a batch are independent but for the lists those merges change: each
// row is searched up to its first candidate near enough, the same-emitter tests of all
// candidates follow one after another (their latencies overlap), and then the rows are
// merged in order, a row whose lists an earlier merge of the batch changed being searched
// again from the start.
constexpr int32_t kBatch = 32;

// A row searched on its own, in its turn: it has no cell.
constexpr int32_t kAlone = -2;

template <int32_t L>
struct Probe {
  GridSearch<L> q;
  int32_t row;  // the candidate reached, -1 for none, kAlone
  float p;      // its p-value
  float xi[3], sei[3], m[3], sm[3];
};

template <int32_t D>
int32_t link_indexed(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap, Sets& sets,
                     int32_t* words) {
  const int32_t N = w.N;
  // With no axes every candidate meets the same tests, at distance 0 with p-value 1.
  if (D == 0 && (too_far(0.0f, MaxDistance) || LOS > 1.0f)) return 0;
  FrameRuns runs;
  build_frame_runs(w.frame, N, words, runs);
  // No cell helps when the box test cannot reject a finite difference.
  const bool open_box = std::isnan(MaxDistance) || MaxDistance == INFINITY;
  const int32_t axes = D == 0 || open_box ? 0 : (D < 2 ? D : 2);
  RowGrid g;
  start_row_grid(g, axes, axes ? cell_width(w, axes, MaxDistance) : 0.0, w.x, N, words + frame_runs_words(N));

  constexpr int32_t kAxes = D < 2 ? 1 : 2, L = 2 * kAxes;
  Probe<L> probes[kBatch];
  int32_t merges = 0, batches = 0;
  WindowStop last;
  for (int32_t run = 0; run < runs.R; ++run) {
    const int32_t nd = runs.start[run + 1];  // first row of another frame
    const int32_t fi = as_signed(w.frame[nd - 1]);
    int32_t end = 0;
    if (!window_end(fi, MaxFrameGap, end)) continue;
    // A window ending below its own frame stops at the next row: only the run's last row
    // can reach a candidate.
    const int32_t first = fi > end ? nd - 1 : runs.start[run];
    const int32_t stop = first_row_past(runs, last, first, run, fi, end);
    if (nd >= stop) continue;

    if (D == 0 || axes == 0) {
      for (int32_t i = first; i < nd; ++i) {
        float xi[3], sei[3], m[3], sm[3];
        load_row<D>(w, i, xi, sei);
        const int32_t j = scan_window<D>(w, runs, run, fi, nd, stop, xi, sei, LOS, MaxDistance, m, sm);
        if (j < 0) continue;
        merge_rows<D>(w, i, j, m, sm);
        record_merge(w, sets, i, j);
        ++merges;
      }
      continue;
    }
    drop_rows_below<kAxes>(g, nd);
    add_rows_to<kAxes>(g, stop);
    const CellMap c = cell_map(g);
    const uint32_t below = static_cast<uint32_t>(stop);
    for (int32_t b0 = first; b0 < nd; b0 += kBatch) {
      const int32_t n = nd - b0 < kBatch ? nd - b0 : kBatch;
      const int32_t stamp = ++batches;
      if (n == 1) {  // nothing to overlap: the row is searched and merged at once
        Probe<L>& e = probes[0];
        load_row<D>(w, b0, e.xi, e.sei);
        int32_t cx = 0, cy = 0;
        cells_of_row<kAxes>(g, c, b0, cx, cy);
        int32_t j = -1;
        if (neighbour_lists<kAxes>(c, cx, cy, e.q.list) == 0) {
          j = scan_window<D>(w, runs, run, fi, nd, stop, e.xi, e.sei, LOS, MaxDistance, e.m, e.sm);
          if (j < 0) continue;
          merge_rows<D>(w, b0, j, e.m, e.sm);
          move_row<kAxes, L>(g, c, j, nullptr, stamp);
        } else {
          e.q.list[L] = odd_list(g);
          j = search_lists<D, L>(w, g, e.q, fi, stop, e.xi, e.sei, LOS, MaxDistance, e.m, e.sm);
          if (j < 0) continue;
          merge_rows<D>(w, b0, j, e.m, e.sm);
          move_row<kAxes, L>(g, c, j, &e.q, stamp);
        }
        record_merge(w, sets, b0, j);
        ++merges;
        continue;
      }
      int32_t reached[kBatch], found = 0;  // the rows that reached a candidate
      const int32_t batch_start = merges;
      for (int32_t t = 0; t < n; ++t) {
        Probe<L>& e = probes[t];
        load_row<D>(w, b0 + t, e.xi, e.sei);
        int32_t cx = 0, cy = 0;
        cells_of_row<kAxes>(g, c, b0 + t, cx, cy);
        if (neighbour_lists<kAxes>(c, cx, cy, e.q.list) == 0) {
          e.row = kAlone;
          continue;
        }
        e.q.list[L] = odd_list(g);
        e.row = start_search(g, e.q, below)
                    ? walk_lists<D, L, false>(w, g, e.q, fi, below, e.xi, e.sei, LOS, MaxDistance, e.m, e.sm)
                    : -1;
        reached[found] = t;
        found += e.row >= 0;
      }
      for (int32_t k = 0; k < found; ++k) {
        Probe<L>& e = probes[reached[k]];
        e.p = pair_pvalue<D, true>(w, e.row, e.xi, e.sei, e.m, e.sm);
      }
      for (int32_t t = 0; t < n; ++t) {
        Probe<L>& e = probes[t];
        const int32_t i = b0 + t;
        int32_t j = e.row;
        if (j == kAlone) {  // nothing narrows its candidates
          j = scan_window<D>(w, runs, run, fi, nd, stop, e.xi, e.sei, LOS, MaxDistance, e.m, e.sm);
          if (j < 0) continue;
          merge_rows<D>(w, i, j, e.m, e.sm);
          move_row<kAxes, L>(g, c, j, nullptr, stamp);
        } else {
          int32_t changed = 0;  // no list has changed before the batch's first merge
          if (merges > batch_start)
            for (int32_t k = 0; k <= L; ++k) changed |= g.ends[e.q.list[k]].stamp == stamp;
          if (changed) {
            j = search_lists<D, L>(w, g, e.q, fi, stop, e.xi, e.sei, LOS, MaxDistance, e.m, e.sm);
          } else if (j >= 0 && LOS > e.p) {  // on to the next candidate
            e.q.prev[e.q.found] = j;
            e.q.cur[e.q.found] = g.slots[j & g.ring_mask].next;
            j = walk_lists<D, L, true>(w, g, e.q, fi, below, e.xi, e.sei, LOS, MaxDistance, e.m, e.sm);
          }
          if (j < 0) continue;
          merge_rows<D>(w, i, j, e.m, e.sm);
          move_row<kAxes, L>(g, c, j, &e.q, stamp);
        }
        record_merge(w, sets, i, j);
        ++merges;
      }
    }
  }
  return merges;
}

template <int32_t D>
int32_t link_with(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap, CandidateSearch search,
                  Sets& sets, int32_t* words) {
  if (search == CandidateSearch::scan) return link_by_scan<D>(w, LOS, MaxDistance, MaxFrameGap, sets);
  return link_indexed<D>(w, LOS, MaxDistance, MaxFrameGap, sets, words);
}

}  // namespace

// The replay of collect_sets takes one column at a time through a ring of span + 1 slots
// (span: the longest merge, j - i), plus a spare slot, for one or two values per slot.
size_t replay_words(int32_t N, int32_t, int32_t) {
  const size_t n = static_cast<size_t>(N > 0 ? N : 0);  // no rows: no ring, however many columns
  return n ? 2 * (n + 1) : 0;
}

size_t link_scratch_words(int32_t N, int32_t A, int32_t B) {
  const size_t pass = set_words(N) + frame_runs_words(N) + row_grid_words(N);
  const size_t replay = replay_words(N, A, B);
  return pass > replay ? pass : replay;
}

int32_t link_frames(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap, int32_t MaxConID,
                    CandidateSearch search) {
  Sets sets{w.scratch, 0};
  int32_t* rest = w.scratch + set_words(w.N);
  int32_t merges = 0;
  switch (w.D) {
    case 0: merges = link_with<0>(w, LOS, MaxDistance, MaxFrameGap, search, sets, rest); break;
    case 1: merges = link_with<1>(w, LOS, MaxDistance, MaxFrameGap, search, sets, rest); break;
    case 2: merges = link_with<2>(w, LOS, MaxDistance, MaxFrameGap, search, sets, rest); break;
    default: merges = link_with<3>(w, LOS, MaxDistance, MaxFrameGap, search, sets, rest); break;
  }
  number_rows(w, sets, MaxConID, rest);
  return merges;
}

namespace {

// One column replayed along the merge record: row k enters slot k mod C (C = span + 1)
// with its input value span rows ahead of its turn, so before any merge into it; at its
// turn it is merged into its slot's row j, or, kept, gives its value to out[r]. Whether a
// row is kept follows the data, so nothing branches on it: a kept row merges into the
// spare slot C, and a merged row's value is written where the next kept row's goes (the
// last row is always kept, so r stays below M). merge(from, to, spare) combines slot from
// into slot to, or, with spare, into slot C from the row itself.
template <class Load, class Merge, class Emit>
void replay_column(const int32_t* into, int32_t N, int32_t span, Load load, Merge merge, Emit emit) {
  const int32_t C = span + 1;
  for (int32_t row = 0; row < span && row < N; ++row) load(row, row);
  int32_t r = 0;
  for (int32_t k = 0, s = 0; k < N; ++k, s = s + 1 < C ? s + 1 : 0) {
    if (k + span < N) load(k + span, s == 0 ? C - 1 : s - 1);  // the slot row k - 1 left
    const int32_t j = into[k] - 1;
    const bool kept = j < 0;
    const int32_t ahead = s + (j - k);
    const int32_t t = ahead < C ? ahead : ahead - C;
    merge(s, kept ? C : t, kept);
    emit(r, s, k);
    r += kept;
  }
}

}  // namespace

void collect_sets(const WorkingState& w, int32_t M, const SetRows& out) {
  const int32_t N = w.N, D = w.D, A = w.A, B = w.B;
  if (N == 0 || M <= 0) return;
  int32_t span = 0;
  for (int32_t k = 0; k < N; ++k) {
    const int32_t gap = w.into[k] - 1 - k;
    span = gap > span ? gap : span;
  }
  const size_t C = static_cast<size_t>(span) + 1;
  float* ring = reinterpret_cast<float*>(w.scratch);  // C + 1 values, and C + 1 more
  float* ring_se = ring + C + 1;
  const size_t n = static_cast<size_t>(N), m = static_cast<size_t>(M);
  // Averaged parameters, combined as the pass merged the rows (the merging row first).
  for (int32_t q = 0; q < A && out.P_Ave_out && out.P_Ave_SE_out; ++q) {
    const float* ave = w.ave + q * n;
    const float* avese = w.avese + q * n;
    float* to = out.P_Ave_out + q * m;
    float* to_se = out.P_Ave_SE_out + q * m;
    replay_column(
        w.into, N, span,
        [&](int32_t row, int32_t t) {
          ring[t] = ave[row];
          ring_se[t] = avese[row];
        },
        [&](int32_t s, int32_t t, bool spare) {
          const int32_t with = spare ? s : t;  // a kept row meets itself, which stays finite
          weighted_ave_packed(ring[s], ring_se[s], ring[with], ring_se[with], ring[t], ring_se[t]);
        },
        [&](int32_t r, int32_t s, int32_t) {
          to[r] = ring[s];
          to_se[r] = ring_se[s];
        });
  }
  for (int32_t q = 0; q < B && out.P_Add_out; ++q) {
    const float* add = w.add + q * n;
    float* to = out.P_Add_out + q * m;
    replay_column(
        w.into, N, span, [&](int32_t row, int32_t t) { ring[t] = add[row]; },
        [&](int32_t s, int32_t t, bool) { ring[t] = ring[t] + ring[s]; },
        [&](int32_t r, int32_t s, int32_t) { to[r] = ring[s]; });
  }
  // Counts last: the rows kept, in order, go to the front of the merge record as it is read.
  uint32_t* count = reinterpret_cast<uint32_t*>(w.scratch);
  uint32_t* counted = out.NumConnected_out ? out.NumConnected_out : count + C + 1;  // M words either way
  int32_t* keep = w.into;
  replay_column(
      w.into, N, span, [&](int32_t, int32_t t) { count[t] = 1; },
      [&](int32_t s, int32_t t, bool) { count[t] = count[t] + count[s]; },
      [&](int32_t r, int32_t s, int32_t k) {
        counted[r] = count[s];
        keep[r] = k;  // r <= k: the record there is read already
      });
  // Then the columns that come straight from the kept rows.
  for (int32_t d = 0; d < D; ++d) {
    const float* x = w.x + static_cast<size_t>(d) * N;
    const float* se = w.se + static_cast<size_t>(d) * N;
    if (out.Coord_out)
      for (int32_t o = 0; o < M; ++o) out.Coord_out[o + d * m] = x[keep[o]];
    if (out.Coord_SE_out)
      for (int32_t o = 0; o < M; ++o) out.Coord_SE_out[o + d * m] = se[keep[o]];
  }
  if (out.FrameNum_out)
    for (int32_t o = 0; o < M; ++o) out.FrameNum_out[o] = w.frame[keep[o]];
  if (out.ConID_out)
    for (int32_t o = 0; o < M; ++o) out.ConID_out[o] = w.ID[keep[o]];
}

}  // namespace locmex
