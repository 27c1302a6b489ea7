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

// x0: the first coordinate of row 0, rows stride floats apart.
LOCMEX_NOINLINE bool block_may_decide(const uint32_t* frame, const float* x0, size_t stride, int32_t j, int32_t fi,
                                      int32_t end, float xi0, float MaxDistance) {
  int hit = 0;
  for (int32_t t = 0; t < kScanBlock; ++t) {
    const int32_t fj = as_signed(frame[j + t]);
    const float dx = x0[static_cast<size_t>(j + t) * stride] - xi0;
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

// Row r's working position in the ring: D coordinates, then D standard errors.
template <int32_t D>
inline float* pos_row(const RowGrid& g, int32_t r) {
  return g.pos + static_cast<size_t>(r & g.ring_mask) * (2 * D);
}

template <int32_t D>
inline void load_row(const RowGrid& g, int32_t i, float* xi, float* sei) {
  const float* p = pos_row<D>(g, i);
  for (int32_t d = 0; d < D; ++d) {
    xi[d] = p[d];
    sei[d] = p[D + d];
  }
}

// Box and distance tests of candidate j against the position xi, then the same-emitter
// test, which fills m and sm with the merged position. A comparison that holds rejects;
// NaN makes none of them hold, so it never rejects. The pass is compiled for each axis
// count D; the reference scan keeps to the scalar pvalue, against which the packed one
// is compared.
template <int32_t D>
inline bool near_enough(const RowGrid& g, int32_t j, const float* xi, float MaxDistance) {
  const float* p = pos_row<D>(g, j);
  float diff[3];
  bool outside = false;  // one branch for the whole box
  for (int32_t d = 0; d < D; ++d) {
    diff[d] = p[d] - xi[d];
    outside |= fabsf(diff[d]) > MaxDistance;
  }
  if (outside) return false;
  float s = 0.0f;
  for (int32_t d = 0; d < D; ++d) s = s + diff[d] * diff[d];
  return !too_far(s, MaxDistance);
}

template <int32_t D, bool Packed>
inline float pair_pvalue(const RowGrid& g, int32_t j, const float* xi, const float* sei, float* m, float* sm) {
  float xj[3], sej[3];
  load_row<D>(g, j, xj, sej);
  if constexpr (Packed && D > 0) return pvalue_packed<D>(xi, sei, xj, sej, m, sm);
  return pvalue(xi, sei, xj, sej, D, m, sm);
}

template <int32_t D, bool Packed = true>
inline bool passes(const RowGrid& g, int32_t j, const float* xi, const float* sei, float LOS, float MaxDistance,
                   float* m, float* sm) {
  return near_enough<D>(g, j, xi, MaxDistance) && !(LOS > pair_pvalue<D, Packed>(g, j, xi, sei, m, sm));
}

// Merges row i into row j: j takes the weighted position (m, sm), and the ID store
// records where i went. Nothing reads i's position again.
template <int32_t D>
void merge_rows(const WorkingState& w, const RowGrid& g, int32_t i, int32_t j, const float* m, const float* sm) {
  float* p = pos_row<D>(g, j);
  for (int32_t d = 0; d < D; ++d) {
    p[d] = m[d];
    p[D + d] = sm[d];
  }
  w.ID[i] = static_cast<uint32_t>(j) + 1u;
}

// The rows below upto are done: each row kept so far (no merge record) gives its position
// to the next of the kept rows' columns, 2D of them N floats apart. Written whether the
// row is kept or not, since that follows the data: a merged row's values are overwritten
// by the next kept row's.
struct KeptRows {
  float* at = nullptr;
  int32_t next = 0;  // rows below it are written
  int32_t count = 0;
};

template <int32_t D>
void keep_rows(const WorkingState& w, const RowGrid& g, KeptRows& kept, int32_t upto) {
  if (D == 0 || upto <= kept.next) return;
  const size_t N = static_cast<size_t>(w.N);
  int32_t o = kept.count, k = kept.next;
  for (const int32_t in_ring = upto < g.filled ? upto : g.filled; k < in_ring; ++k) {
    const float* p = pos_row<D>(g, k);
    for (int32_t c = 0; c < 2 * D; ++c) kept.at[c * N + o] = p[c];
    o += w.ID[k] == 0;
  }
  for (; k < upto; ++k) {  // never entered the ring, so never merged into
    for (int32_t d = 0; d < D; ++d) {
      kept.at[d * N + o] = w.x[k + d * N];
      kept.at[(D + d) * N + o] = w.se[k + d * N];
    }
    o += w.ID[k] == 0;
  }
  kept.count = o;
  kept.next = upto;
}

// The reference: the first row j > i that row i merges into, or -1, found by walking the
// window row by row. The scan stops at the first row past the window end, skips rows of
// i's frame, and takes the first row passing the box, distance and same-emitter tests.
template <int32_t D>
int32_t scan_for_partner(const WorkingState& w, const RowGrid& g, int32_t i, float LOS, float MaxDistance,
                         int32_t MaxFrameGap, float* m, float* sm) {
  const int32_t N = w.N;
  const int32_t fi = as_signed(w.frame[i]);
  int32_t end = 0;
  if (!window_end(fi, MaxFrameGap, end)) return -1;
  float xi[3], sei[3];
  load_row<D>(g, i, xi, sei);
  int32_t j = i + 1;
  while (j < N) {
    if (D > 0)
      while (N - j >= kScanBlock && !block_may_decide(w.frame, g.pos, 2 * D, j, fi, end, xi[0], MaxDistance))
        j += kScanBlock;
    const int32_t block_end = N - j > kScanBlock ? j + kScanBlock : N;
    for (; j < block_end; ++j) {
      const int32_t fj = as_signed(w.frame[j]);
      if (fj > end) return -1;
      if (fj == fi) continue;
      if (passes<D, false>(g, j, xi, sei, LOS, MaxDistance, m, sm)) return j;
    }
  }
  return -1;
}

// Every row in the ring at once, as the plain row index.
template <int32_t D>
int32_t link_by_scan(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap, int32_t* words,
                     float* kept_at) {
  RowGrid g;
  start_row_grid(g, 0, 0.0, w.x, w.se, w.N, D, words);
  add_rows_unindexed(g, w.N);
  int32_t merges = 0;
  for (int32_t i = 0; i + 1 < w.N; ++i) {
    float m[3], sm[3];
    const int32_t j = scan_for_partner<D>(w, g, i, LOS, MaxDistance, MaxFrameGap, m, sm);
    if (j < 0) continue;
    merge_rows<D>(w, g, i, j, m, sm);
    ++merges;
  }
  KeptRows kept{kept_at};
  keep_rows<D>(w, g, kept, w.N);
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
    if (as_signed(w.frame[r]) != fi && near_enough<D>(g, r, xi, MaxDistance) &&
        (!Full || !(LOS > pair_pvalue<D, true>(g, r, xi, sei, m, sm)))) {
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
int32_t scan_window(const WorkingState& w, const RowGrid& g, const FrameRuns& runs, int32_t run, int32_t fi,
                    int32_t nd, int32_t stop, const float* xi, const float* sei, float LOS, float MaxDistance,
                    float* m, float* sm) {
  for (int32_t j = nd; j < stop;) {
    if (as_signed(w.frame[j]) == fi) {
      j = runs.start[run_of(runs, run + 1, j) + 1];
      continue;
    }
    if (passes<D>(g, j, xi, sei, LOS, MaxDistance, m, sm)) return j;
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
int32_t link_indexed(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap, int32_t* words,
                     float* kept_at) {
  const int32_t N = w.N;
  KeptRows kept{kept_at};
  // With no axes every candidate meets the same tests, at distance 0 with p-value 1.
  if (D == 0 && (too_far(0.0f, MaxDistance) || LOS > 1.0f)) return 0;
  FrameRuns runs;
  build_frame_runs(w.frame, N, words, runs);
  // No cell helps when the box test cannot reject a finite difference.
  const bool open_box = std::isnan(MaxDistance) || MaxDistance == INFINITY;
  const int32_t axes = D == 0 || open_box ? 0 : (D < 2 ? D : 2);
  RowGrid g;
  start_row_grid(g, axes, axes ? cell_width(w, axes, MaxDistance) : 0.0, w.x, w.se, N, D,
                 words + frame_runs_words(N));

  constexpr int32_t kAxes = D < 2 ? 1 : 2, L = 2 * kAxes;
  Probe<L> probes[kBatch];
  int32_t merges = 0, batches = 0;
  WindowStop last;
  for (int32_t run = 0; run < runs.R; ++run) {
    // Rows of earlier runs are done; the ring keeps the rows from this run on.
    const int32_t here = runs.start[run];
    keep_rows<D>(w, g, kept, here);
    const int32_t nd = runs.start[run + 1];  // first row of another frame
    const int32_t fi = as_signed(w.frame[nd - 1]);
    int32_t end = 0;
    if (!window_end(fi, MaxFrameGap, end)) continue;
    // A window ending below its own frame stops at the next row: only the run's last row
    // can reach a candidate.
    const int32_t first = fi > end ? nd - 1 : here;
    const int32_t stop = first_row_past(runs, last, first, run, fi, end);
    if (nd >= stop) continue;

    if (D == 0 || axes == 0) {
      add_rows_unindexed(g, stop);
      for (int32_t i = first; i < nd; ++i) {
        float xi[3], sei[3], m[3], sm[3];
        load_row<D>(g, i, xi, sei);
        const int32_t j = scan_window<D>(w, g, runs, run, fi, nd, stop, xi, sei, LOS, MaxDistance, m, sm);
        if (j < 0) continue;
        merge_rows<D>(w, g, i, j, m, sm);
        ++merges;
      }
      continue;
    }
    drop_rows_below<kAxes>(g, nd);
    add_rows_to<kAxes>(g, here, stop);
    const CellMap c = cell_map(g);
    const uint32_t below = static_cast<uint32_t>(stop);
    for (int32_t b0 = first; b0 < nd; b0 += kBatch) {
      const int32_t n = nd - b0 < kBatch ? nd - b0 : kBatch;
      const int32_t stamp = ++batches;
      if (n == 1) {  // nothing to overlap: the row is searched and merged at once
        Probe<L>& e = probes[0];
        load_row<D>(g, b0, e.xi, e.sei);
        int32_t cx = 0, cy = 0;
        cells_of_row<kAxes>(g, c, b0, cx, cy);
        int32_t j = -1;
        if (neighbour_lists<kAxes>(c, cx, cy, e.q.list) == 0) {
          j = scan_window<D>(w, g, runs, run, fi, nd, stop, e.xi, e.sei, LOS, MaxDistance, e.m, e.sm);
          if (j < 0) continue;
          merge_rows<D>(w, g, b0, j, e.m, e.sm);
          move_row<kAxes, L>(g, c, j, nullptr, stamp);
        } else {
          e.q.list[L] = odd_list(g);
          j = search_lists<D, L>(w, g, e.q, fi, stop, e.xi, e.sei, LOS, MaxDistance, e.m, e.sm);
          if (j < 0) continue;
          merge_rows<D>(w, g, b0, j, e.m, e.sm);
          move_row<kAxes, L>(g, c, j, &e.q, stamp);
        }
        ++merges;
        continue;
      }
      int32_t reached[kBatch], found = 0;  // the rows that reached a candidate
      const int32_t batch_start = merges;
      for (int32_t t = 0; t < n; ++t) {
        Probe<L>& e = probes[t];
        load_row<D>(g, b0 + t, e.xi, e.sei);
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
        e.p = pair_pvalue<D, true>(g, e.row, e.xi, e.sei, e.m, e.sm);
      }
      for (int32_t t = 0; t < n; ++t) {
        Probe<L>& e = probes[t];
        const int32_t i = b0 + t;
        int32_t j = e.row;
        if (j == kAlone) {  // nothing narrows its candidates
          j = scan_window<D>(w, g, runs, run, fi, nd, stop, e.xi, e.sei, LOS, MaxDistance, e.m, e.sm);
          if (j < 0) continue;
          merge_rows<D>(w, g, i, j, e.m, e.sm);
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
          merge_rows<D>(w, g, i, j, e.m, e.sm);
          move_row<kAxes, L>(g, c, j, &e.q, stamp);
        }
        ++merges;
      }
    }
  }
  keep_rows<D>(w, g, kept, N);
  return merges;
}

template <int32_t D>
int32_t link_with(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap, CandidateSearch search,
                  int32_t* words, float* kept_at) {
  if (search == CandidateSearch::scan) return link_by_scan<D>(w, LOS, MaxDistance, MaxFrameGap, words, kept_at);
  return link_indexed<D>(w, LOS, MaxDistance, MaxFrameGap, words, kept_at);
}

// Scratch: the kept rows' positions, then the pass's index or, after it, the replay.
size_t kept_words(int32_t N, int32_t D) {
  return 2 * static_cast<size_t>(N > 0 ? N : 0) * static_cast<size_t>(D > 0 ? D : 0);
}

// The replay of collect_sets takes one column at a time through a ring of span + 1 slots
// (span: the longest merge, j - i), plus a spare slot, for one or two values per slot;
// then the kept rows' sets (M words, unless ConID_out holds them) and two words per 32
// rows to rank them.
size_t replay_words(int32_t N) {
  const size_t n = static_cast<size_t>(N > 0 ? N : 0);  // no rows: no ring, however many columns
  return n ? 3 * (n + 1) + 2 * (n / 32 + 1) : 0;
}

// Set bits of v, without a compiler's builtin.
inline uint32_t popcount32(uint32_t v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

}  // namespace

size_t link_scratch_words(int32_t N, int32_t D, int32_t, int32_t) {
  const size_t pass = frame_runs_words(N) + row_grid_words(N, D);
  const size_t replay = replay_words(N);
  return kept_words(N, D) + (pass > replay ? pass : replay);
}

int32_t link_frames(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap,
                    CandidateSearch search) {
  float* kept_at = reinterpret_cast<float*>(w.scratch);
  int32_t* rest = w.scratch + kept_words(w.N, w.D);
  switch (w.D) {
    case 0: return link_with<0>(w, LOS, MaxDistance, MaxFrameGap, search, rest, kept_at);
    case 1: return link_with<1>(w, LOS, MaxDistance, MaxFrameGap, search, rest, kept_at);
    case 2: return link_with<2>(w, LOS, MaxDistance, MaxFrameGap, search, rest, kept_at);
    default: return link_with<3>(w, LOS, MaxDistance, MaxFrameGap, search, rest, kept_at);
  }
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

void collect_sets(const WorkingState& w, int32_t M, int32_t MaxConID, const SetRows& out) {
  const int32_t N = w.N, D = w.D, A = w.A, B = w.B;
  if (N == 0 || M <= 0) return;
  // The merge record, 1 + the row a row went into or 0, is read as int32 (it fits).
  const int32_t* into = reinterpret_cast<const int32_t*>(w.ID);
  int32_t span = 0;
  for (int32_t k = 0; k < N; ++k) {
    const int32_t gap = into[k] - 1 - k;
    span = gap > span ? gap : span;
  }
  const size_t C = static_cast<size_t>(span) + 1;
  const float* kept = reinterpret_cast<const float*>(w.scratch);
  int32_t* replay = w.scratch + kept_words(N, D);
  float* ring = reinterpret_cast<float*>(replay);  // C + 1 values, and C + 1 more
  float* ring_se = ring + C + 1;
  const size_t n = static_cast<size_t>(N), m = static_cast<size_t>(M);
  // Averaged parameters, combined as the pass merged the rows (the merging row first).
  for (int32_t q = 0; q < A && out.P_Ave_out && out.P_Ave_SE_out; ++q) {
    const float* ave = w.ave + q * n;
    const float* avese = w.avese + q * n;
    float* to = out.P_Ave_out + q * m;
    float* to_se = out.P_Ave_SE_out + q * m;
    replay_column(
        into, N, span,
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
        into, N, span, [&](int32_t row, int32_t t) { ring[t] = add[row]; },
        [&](int32_t s, int32_t t, bool) { ring[t] = ring[t] + ring[s]; },
        [&](int32_t r, int32_t s, int32_t) { to[r] = ring[s]; });
  }
  // Counts and sets together. Every row of a set comes before the row it ends in, and the
  // set's first row started it: nothing had merged into that row, nor into its partner.
  // So sets rank by their first rows, which each row passes on to the row it merges into,
  // the lowest winning; a kept row's first row goes to its output row, and a single row's
  // kNoSet.
  constexpr uint32_t kNoSet = UINT32_MAX;
  uint32_t* count = reinterpret_cast<uint32_t*>(replay);
  int32_t* first = replay + C + 1;
  uint32_t* ids = out.ConID_out ? out.ConID_out : reinterpret_cast<uint32_t*>(replay + 2 * (C + 1));  // M words
  replay_column(
      into, N, span,
      [&](int32_t row, int32_t t) {
        count[t] = 1;
        first[t] = row;
      },
      [&](int32_t s, int32_t t, bool) {
        count[t] = count[t] + count[s];
        first[t] = first[s] < first[t] ? first[s] : first[t];
      },
      [&](int32_t r, int32_t s, int32_t k) {
        if (out.NumConnected_out) out.NumConnected_out[r] = count[s];
        if (out.FrameNum_out) out.FrameNum_out[r] = w.frame[k];
        ids[r] = count[s] > 1 ? static_cast<uint32_t>(first[s]) : kNoSet;
      });
  // A set's rank is the number of sets whose first rows lie before its own: one bit per
  // row marks the first rows, with the bits below each word counted once.
  const size_t words = n / 32 + 1;
  uint32_t* bit = reinterpret_cast<uint32_t*>(replay + 2 * (C + 1) + (out.ConID_out ? 0 : m));
  uint32_t* below = bit + words;
  for (size_t k = 0; k < words; ++k) bit[k] = 0;
  for (int32_t r = 0; r < M; ++r)
    if (ids[r] != kNoSet) bit[ids[r] >> 5] |= 1u << (ids[r] & 31);
  uint32_t sets = 0;
  for (size_t k = 0; k < words; ++k) {
    below[k] = sets;
    sets += popcount32(bit[k]);
  }
  // Sets carry MaxConID + 1 on in their order, single rows follow in input order.
  const uint32_t base = static_cast<uint32_t>(MaxConID) + 1u;
  uint32_t single = base + sets;
  for (int32_t r = 0; r < M; ++r) {
    const uint32_t f = ids[r];
    const bool alone = f == kNoSet;
    const uint32_t at = alone ? 0 : f;  // read either way
    const uint32_t rank = below[at >> 5] + popcount32(bit[at >> 5] & ((1u << (at & 31)) - 1u));
    ids[r] = alone ? single : base + rank;
    single += alone;
  }
  // Every row takes the ID of the kept row its set ends in, which lies at or after it.
  uint32_t* ID = w.ID;
  for (int32_t k = N - 1, o = M - 1; k >= 0; --k) {
    const uint32_t v = ID[k];
    const bool is_kept = v == 0;
    const uint32_t of_kept = ids[o > 0 ? o : 0], of_later = ID[is_kept ? k : v - 1];  // read either way
    ID[k] = is_kept ? of_kept : of_later;
    o -= is_kept;
  }
  // The positions the pass kept, in order.
  for (int32_t d = 0; d < D; ++d) {
    if (out.Coord_out) std::memcpy(out.Coord_out + d * m, kept + d * n, m * 4);
    if (out.Coord_SE_out) std::memcpy(out.Coord_SE_out + d * m, kept + (D + d) * n, m * 4);
  }
}

}  // namespace locmex
