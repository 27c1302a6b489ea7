// The linking pass. Rows of one frame search in batches: every row of a batch is
// searched up to its first candidate near enough, the same-emitter tests of those
// candidates follow one after another (so that their latencies overlap), and then the
// rows are merged in input order.
#include "linking.h"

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

// Rare paths are kept out of line, so that the loops they sit in stay small.
#if defined(_MSC_VER)
#define LOCMEX_NOINLINE __declspec(noinline)
#else
#define LOCMEX_NOINLINE __attribute__((noinline))
#endif

inline bool too_far(float s, float MaxDistance) {
  if (kDoubleVariant) return std::sqrt(static_cast<double>(s)) > static_cast<double>(MaxDistance);
  return sqrtf(s) > MaxDistance;
}

// The box and distance tests' limits. The square root is correctly rounded, so it never
// falls as s grows: too_far(s, MaxDistance) holds exactly for s above the largest float
// whose root stays within MaxDistance, found once by bisection, and the distance test
// needs no root.
struct Reach {
  float MaxDistance;
  float squared;  // too_far(s) exactly when s > squared; -1 when every s is too far
};

Reach reach_of(float MaxDistance) {
  const auto value = [](uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  };
  Reach r{MaxDistance, -1.0f};
  if (too_far(0.0f, MaxDistance)) return r;
  uint32_t lo = 0, hi = 0x7F800000u;  // too_far at neither end: the largest s, as bits, in [lo, hi]
  if (too_far(value(hi), MaxDistance)) {
    while (hi - lo > 1) {
      const uint32_t mid = lo + (hi - lo) / 2;
      (too_far(value(mid), MaxDistance) ? hi : lo) = mid;
    }
    hi = lo;
  }
  r.squared = value(hi);
  return r;
}

// The end of a frame window starting at frame fi, or false when every frame lies past
// it. 64-bit, so that MaxFrameGap = 2147483647 reaches every later frame instead of
// wrapping.
inline bool window_end(int32_t fi, int32_t MaxFrameGap, int32_t& end) {
  const int64_t e = static_cast<int64_t>(fi) + MaxFrameGap;
  if (e < INT32_MIN) return false;
  end = e > INT32_MAX ? INT32_MAX : static_cast<int32_t>(e);
  return true;
}

template <int32_t D>
inline void load_row(const RowGrid& g, int32_t i, float* xi, float* sei) {
  const float* p = pos_at<D>(g, i);
  for (int32_t d = 0; d < D; ++d) {
    xi[d] = p[d];
    sei[d] = p[D + d];
  }
}

// The box and distance tests of candidate j against the position xi, in one branch. A
// comparison that holds rejects; NaN makes none of them hold, so it never rejects.
template <int32_t D>
inline bool near_enough(const RowGrid& g, int32_t j, const float* xi, const Reach& reach) {
  const float* p = pos_at<D>(g, j);
  float diff[3];
  bool outside = false;
  for (int32_t d = 0; d < D; ++d) {
    diff[d] = p[d] - xi[d];
    outside |= fabsf(diff[d]) > reach.MaxDistance;
  }
  float s = 0.0f;
  for (int32_t d = 0; d < D; ++d) s = s + diff[d] * diff[d];
  return !(outside | (s > reach.squared));
}

// The same-emitter test of candidate j, which also gives the merged position in m and sm.
template <int32_t D>
inline bool pair_passes(const RowGrid& g, int32_t j, const float* xi, const float* sei, const EmitterTest& test,
                        float* m, float* sm) {
  const float* p = pos_at<D>(g, j);
  if constexpr (D > 0) return test_passes<D>(test, chi2_packed<D>(xi, sei, p, p + D, m, sm));
  return passes_test(test.LOS, pvalue(xi, sei, p, p + D, D, m, sm));
}

template <int32_t D>
inline bool passes(const RowGrid& g, int32_t j, const float* xi, const float* sei, const EmitterTest& test,
                   const Reach& reach, float* m, float* sm) {
  return near_enough<D>(g, j, xi, reach) && !never_passes<D>(pos_at<D>(g, j)) &&
         pair_passes<D>(g, j, xi, sei, test, m, sm);
}

// Row i merges into row j: j takes the weighted position (m, sm), and the ID store
// records where i went. Nothing reads i's position again.
template <int32_t D>
void merge_rows(const WorkingState& w, const RowGrid& g, int32_t i, int32_t j, const float* m, const float* sm) {
  float* p = pos_at<D>(g, j);
  for (int32_t d = 0; d < D; ++d) {
    p[d] = m[d];
    p[D + d] = sm[d];
  }
  w.ID[i] = static_cast<uint32_t>(j) + 1u;
}

// The kept rows' positions, written as the pass leaves rows behind: each row below next
// gave its position to the next free place, which moves on when the row was kept. A
// merged row's values are written too and overwritten by the next kept row's, so that
// nothing branches on whether a row was kept.
struct KeptRows {
  float* at = nullptr;  // 2 * D columns of N floats
  int32_t next = 0;     // rows below it are written
  int32_t count = 0;    // kept rows among them
};

template <int32_t D>
void keep_rows(const WorkingState& w, const RowGrid& g, KeptRows& kept, int32_t upto) {
  if (D == 0 || upto <= kept.next) return;
  const size_t N = static_cast<size_t>(w.N);
  size_t place = static_cast<size_t>(kept.count);
  int32_t k = kept.next;
  for (const int32_t in_ring = upto < g.filled ? upto : g.filled; k < in_ring; ++k) {
    const float* p = pos_at<D>(g, k);
    for (size_t c = 0; c < 2 * D; ++c) kept.at[c * N + place] = p[c];
    place += w.ID[k] == 0;
  }
  for (; k < upto; ++k) {  // rows that never entered the ring, so were never merged into
    const size_t row = static_cast<size_t>(k);
    for (size_t d = 0; d < D; ++d) {
      kept.at[d * N + place] = w.x[row + d * N];
      kept.at[(D + d) * N + place] = w.se[row + d * N];
    }
    place += w.ID[k] == 0;
  }
  kept.count = static_cast<int32_t>(place);
  kept.next = upto;
}

// Cells at least MaxDistance wide, a little more so that rounding in the cell arithmetic
// can never split a passing pair by more than one cell. With MaxDistance 0 only equal
// coordinates pass, and the narrowest cells give each value a cell of its own; with a
// negative one nothing passes, and any width will do.
double cell_width(float MaxDistance) {
  const double width = static_cast<double>(MaxDistance) * (1.0 + 0x1p-16);
  return width > 0.0 ? width : 0x1p-149;
}

// The first row past a window's end, found from the runs. A run of rows of the searching
// frame lies inside its window unless MaxFrameGap is negative, when the window stops at
// the next row. The last answer is kept: the runs before it were no higher than its
// window end, so for a window end no lower the search goes on from there, a few runs by
// hand before the levels.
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

// The lowest of the rows the L lists stand at, and in at the list that holds it. Rows
// compare as unsigned, so that the -1 ending a list lies past every row.
template <int32_t L>
inline uint32_t lowest_row(const int32_t* cur, int32_t& at) {
  int32_t lowest_list = 0;
  uint32_t j = static_cast<uint32_t>(cur[0]);
  for (int32_t k = 1; k < L; ++k) {
    const uint32_t c = static_cast<uint32_t>(cur[k]);
    const int32_t lower = -static_cast<int32_t>(c < j);  // a mask: which list is lowest is data
    j = c < j ? c : j;
    lowest_list ^= (lowest_list ^ k) & lower;
  }
  at = lowest_list;
  return j;
}

// One search of the L lists around a position, in row order (each step takes the lowest
// next row of all lists), from their heads: the first row below the stop and from after
// on that is of another frame than fi (its frame in same_frame, unless that is null), near
// enough to xi and, with Full, passes the same-emitter test (filling m and sm); -1 when
// there is none. Rows below after are passed over untested.
template <int32_t D, int32_t L, bool Full>
int32_t search_lists(const uint32_t* same_frame, const RowGrid& g, const int32_t* lists, uint32_t after, int32_t fi,
                     uint32_t below, const float* xi, const float* sei, const EmitterTest& test, const Reach& reach,
                     float* m, float* sm) {
  int32_t cur[static_cast<size_t>(L)];
  for (int32_t k = 0; k < L; ++k) cur[k] = g.ends.head[lists[k]];
  const GridSlot* slots = g.slots;
  const int32_t ring = g.ring_mask;
  int32_t at = 0;
  for (uint32_t j = lowest_row<L>(cur, at); j < below; j = lowest_row<L>(cur, at)) {
    const int32_t r = static_cast<int32_t>(j);
    if (j >= after && (!same_frame || as_signed(same_frame[r]) != fi) && near_enough<D>(g, r, xi, reach) &&
        (!Full || pair_passes<D>(g, r, xi, sei, test, m, sm)))
      return r;
    cur[at] = slots[ring_place(ring, r)].next;
  }
  return -1;
}

// Rows from..stop-1 one by one, passing over runs of the searching frame fi at once: the
// search of every row when there is no grid.
template <int32_t D>
int32_t scan_window(const WorkingState& w, const RowGrid& g, const FrameRuns& runs, int32_t run, int32_t fi,
                    int32_t from, int32_t stop, const float* xi, const float* sei, const EmitterTest& test,
                    const Reach& reach, float* m, float* sm) {
  for (int32_t j = from; j < stop;) {
    if (as_signed(w.frame[j]) == fi) {
      j = runs.start[run_of(runs, run + 1, j) + 1];
      continue;
    }
    if (passes<D>(g, j, xi, sei, test, reach, m, sm)) return j;
    ++j;
  }
  return -1;
}

// Row j, live in the grid, has a new position: its slot takes its new cells and, when
// they lie in another list, it goes into that list in row order, its neighbours found by
// walking the two lists (they are short). Both lists carry the stamp of the batch that
// moved j. A row whose merged position can never pass (it overflowed, or its standard
// error vanished) leaves its list for good.
LOCMEX_NOINLINE void relink_row(RowGrid& g, int32_t j, int32_t from, int32_t to) {
  unlink_row(g, from, j, kFindPlace);
  if (to >= 0) insert_row(g, to, j, kFindPlace);
}

// A list the batch changed carries its stamp, and so does the list before it: a search's
// lists come in pairs of consecutive lists, and the stamp of a pair's first one tells
// whether either changed.
inline void mark_changed(const RowGrid& g, const CellMap& c, int32_t list, int32_t stamp) {
  g.ends.stamp[list] = stamp;
  g.ends.stamp[static_cast<uint32_t>(list - 1) & c.mask] = stamp;
}

template <int32_t Axes, int32_t D>
inline void move_row(RowGrid& g, const CellMap& c, int32_t j, int32_t stamp) {
  const int32_t from = list_of_slot<Axes>(c, g.slots[slot(g, j)]);
  const int32_t to = place_row<Axes, D>(g, c, j);
  mark_changed(g, c, from, stamp);
  if (to == from) return;
  if (to >= 0) mark_changed(g, c, to, stamp);
  relink_row(g, j, from, to);
}

// Rows searched together. Their merges go into later frames only, so the searches of a
// batch are independent but for the lists those merges change: a row whose lists an
// earlier merge of its batch changed is searched again from the start.
constexpr int32_t kBatch = 32;

// The candidate of a row that can never pass: it searches nothing.
constexpr int32_t kNever = -2;

// A row's search; its position is read from the ring, where no merge of its batch
// changes it.
template <int32_t L>
struct Probe {
  int32_t pairs[static_cast<size_t>(L / 2)];  // the first list of each pair of its lists
  int32_t row;                                // the candidate reached, -1 for none, kNever
  bool passes;                                // whether it passes the same-emitter test
  float m[3], sm[3];
};

// The lists of a search from the first of each pair.
template <int32_t L>
inline void lists_of_pairs(const CellMap& c, const int32_t* pairs, int32_t* lists) {
  for (int32_t k = 0; k < L / 2; ++k) {
    lists[2 * k] = pairs[k];
    lists[2 * k + 1] = static_cast<int32_t>(static_cast<uint32_t>(pairs[k] + 1) & c.mask);
  }
}

// What the pass carries from one run of frames to the next.
template <int32_t D>
struct Pass {
  static constexpr int32_t kAxes = D < 2 ? 1 : 2;  // the grid's axes, when there is one
  static constexpr int32_t L = 2 * kAxes;          // lists around a position
  Pass(const WorkingState& work, float los, float max_distance, int32_t max_frame_gap, float* kept_at)
      : w(work),
        test(emitter_test(los, D)),
        reach(reach_of(max_distance)),
        MaxDistance(max_distance),
        MaxFrameGap(max_frame_gap) {
    kept.at = kept_at;
  }
  const WorkingState& w;
  EmitterTest test;
  Reach reach;
  float MaxDistance;
  int32_t MaxFrameGap;
  FrameRuns runs;
  RowGrid g;
  bool indexed = false;  // whether the grid narrows the searches
  // The frames to compare a candidate's with, or null when the runs' frames ascend: then
  // no row in the lists, all of later runs, is of the searching frame.
  const uint32_t* same_frame = nullptr;
  KeptRows kept;
  WindowStop last;
  int32_t merges = 0;
  int32_t batches = 0;  // stamps of the lists a batch changed
  Probe<L> probes[kBatch];
};

// The rows of one run that search and the rows they search: rows [first, next_frame)
// of frame fi look for partners among rows [next_frame, stop).
struct RunWindow {
  int32_t run, first, next_frame, stop, fi;
};

// Set up the runs: the frame runs, and the grid unless no cell can narrow a search.
template <int32_t D>
void set_up_runs(Pass<D>& pass, int32_t* words) {
  const WorkingState& w = pass.w;
  build_frame_runs(w.frame, w.N, words, pass.runs);
  const FrameRuns& runs = pass.runs;
  bool ascending = true;
  for (int32_t r = 1; r < runs.R; ++r) ascending = ascending && runs.level[0][r] > runs.level[0][r - 1];
  pass.same_frame = ascending ? nullptr : w.frame;
  // No cell helps when the box test cannot reject a finite difference.
  const bool open_box = std::isnan(pass.MaxDistance) || pass.MaxDistance == INFINITY;
  const int32_t axes = D == 0 || open_box ? 0 : (D < 2 ? D : 2);
  pass.indexed = axes > 0;
  start_row_grid(pass.g, axes, axes ? cell_width(pass.MaxDistance) : 0.0, w.x, w.se, w.N, D,
                 words + frame_runs_words(w.N));
}

// Leaves the rows of earlier runs behind and finds run's window; false when the run has
// no row that can reach a candidate.
template <int32_t D>
bool window_of_run(Pass<D>& pass, int32_t run, RunWindow& win) {
  const FrameRuns& runs = pass.runs;
  const int32_t here = runs.start[run];
  keep_rows<D>(pass.w, pass.g, pass.kept, here);
  win.run = run;
  win.next_frame = runs.start[run + 1];
  win.fi = as_signed(pass.w.frame[here]);
  int32_t end = 0;
  if (!window_end(win.fi, pass.MaxFrameGap, end)) return false;
  // A window ending below its own frame stops at the next row: only the run's last row
  // can reach a candidate.
  win.first = win.fi > end ? win.next_frame - 1 : here;
  win.stop = first_row_past(runs, pass.last, win.first, run, win.fi, end);
  return win.next_frame < win.stop;
}

// Without a grid every row of the run scans its window.
template <int32_t D>
void search_run_without_grid(Pass<D>& pass, const RunWindow& win) {
  add_rows_unindexed(pass.g, win.stop);
  for (int32_t i = win.first; i < win.next_frame; ++i) {
    if (never_passes<D>(pos_at<D>(pass.g, i))) continue;
    float xi[3], sei[3], m[3], sm[3];
    load_row<D>(pass.g, i, xi, sei);
    const int32_t j = scan_window<D>(pass.w, pass.g, pass.runs, win.run, win.fi, win.next_frame, win.stop, xi, sei,
                                     pass.test, pass.reach, m, sm);
    if (j < 0) continue;
    merge_rows<D>(pass.w, pass.g, i, j, m, sm);
    ++pass.merges;
  }
}

// Search a batch: each of rows [b0, b0 + n) walks its lists up to its first candidate
// near enough, then the candidates' same-emitter tests run one after another. A row
// without a cell is left for the merge step.
template <int32_t D>
void search_batch(Pass<D>& pass, const RunWindow& win, int32_t b0, int32_t n) {
  constexpr int32_t kAxes = Pass<D>::kAxes, L = Pass<D>::L;
  const RowGrid& g = pass.g;
  const CellMap c = cell_map(g);
  const uint32_t below = static_cast<uint32_t>(win.stop);
  int32_t reached[kBatch], found = 0;  // the rows that reached a candidate
  for (int32_t t = 0; t < n; ++t) {
    Probe<L>& e = pass.probes[t];
    int32_t cx = 0, cy = 0, lists[static_cast<size_t>(L)];
    cells_of_row<kAxes, D>(g, c, b0 + t, cx, cy);
    if (neighbour_lists<kAxes>(c, cx, cy, lists) == 0) {
      e.row = kNever;
      continue;
    }
    for (int32_t k = 0; k < L / 2; ++k) e.pairs[k] = lists[2 * k];
    const float* p = pos_at<D>(g, b0 + t);
    e.row = search_lists<D, L, false>(pass.same_frame, g, lists, 0, win.fi, below, p, p + D, pass.test, pass.reach, e.m,
                                      e.sm);
    reached[found] = t;
    found += e.row >= 0;
  }
  for (int32_t k = 0; k < found; ++k) {
    Probe<L>& e = pass.probes[reached[k]];
    const float* p = pos_at<D>(g, b0 + reached[k]);
    e.passes = pair_passes<D>(g, e.row, p, p + D, pass.test, e.m, e.sm);
  }
}

// Merge a batch, in input order. A row whose candidate failed the same-emitter test
// walks on from it; a row whose lists an earlier merge of the batch changed searches
// again from the heads of its lists.
template <int32_t D>
void merge_batch(Pass<D>& pass, const RunWindow& win, int32_t b0, int32_t n) {
  constexpr int32_t kAxes = Pass<D>::kAxes, L = Pass<D>::L;
  RowGrid& g = pass.g;
  const CellMap c = cell_map(g);
  const uint32_t below = static_cast<uint32_t>(win.stop);
  const int32_t stamp = ++pass.batches, merges_before = pass.merges;
  for (int32_t t = 0; t < n; ++t) {
    Probe<L>& e = pass.probes[t];
    const int32_t i = b0 + t;
    int32_t j = e.row;
    if (j == kNever) continue;
    // No list has changed before the batch's first merge.
    bool changed = false;
    if (pass.merges > merges_before)
      for (int32_t k = 0; k < L / 2; ++k) changed |= g.ends.stamp[e.pairs[k]] == stamp;
    if (changed || (j >= 0 && !e.passes)) {
      // Searched again from the heads: every row when a list changed, else the rows after
      // the candidate that failed (those before it were not near enough, and still are not).
      int32_t lists[static_cast<size_t>(L)];
      lists_of_pairs<L>(c, e.pairs, lists);
      const uint32_t after = changed ? 0u : static_cast<uint32_t>(j) + 1u;
      const float* p = pos_at<D>(g, i);
      j = search_lists<D, L, true>(pass.same_frame, g, lists, after, win.fi, below, p, p + D, pass.test, pass.reach,
                                   e.m, e.sm);
    }
    if (j < 0) continue;
    merge_rows<D>(pass.w, g, i, j, e.m, e.sm);
    move_row<kAxes, D>(g, c, j, stamp);
    ++pass.merges;
  }
}

template <int32_t D>
int32_t link_rows(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap, int32_t* words,
                  float* kept_at) {
  // With no axes every candidate meets the same tests, at distance 0 with p-value 1.
  if (D == 0 && (too_far(0.0f, MaxDistance) || LOS > 1.0f)) return 0;
  Pass<D> pass(w, LOS, MaxDistance, MaxFrameGap, kept_at);
  set_up_runs(pass, words);
  constexpr int32_t kAxes = Pass<D>::kAxes;
  for (int32_t run = 0; run < pass.runs.R; ++run) {
    RunWindow win;
    if (!window_of_run(pass, run, win)) continue;
    if (D == 0 || !pass.indexed) {
      search_run_without_grid(pass, win);
      continue;
    }
    if constexpr (D > 0) {  // without axes there is no grid
      drop_rows_below<kAxes>(pass.g, win.next_frame);
      add_rows_to<kAxes, D>(pass.g, pass.runs.start[run], win.stop);
      for (int32_t b0 = win.first; b0 < win.next_frame; b0 += kBatch) {
        const int32_t n = win.next_frame - b0 < kBatch ? win.next_frame - b0 : kBatch;
        search_batch(pass, win, b0, n);
        merge_batch(pass, win, b0, n);
      }
    }
  }
  keep_rows<D>(w, pass.g, pass.kept, w.N);
  return pass.merges;
}

}  // namespace

size_t kept_position_words(int32_t N, int32_t D) {
  return 2 * static_cast<size_t>(N > 0 ? N : 0) * static_cast<size_t>(D > 0 ? D : 0);
}

size_t link_scratch_words(int32_t N, int32_t D) {
  const size_t pass = frame_runs_words(N) + row_grid_words(N, D);
  const size_t collect = collect_scratch_words(N);
  return kept_position_words(N, D) + (pass > collect ? pass : collect);
}

int32_t link_frames(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap) {
  float* kept_at = reinterpret_cast<float*>(w.scratch);
  int32_t* words = w.scratch + kept_position_words(w.N, w.D);
  switch (w.D) {
    case 0: return link_rows<0>(w, LOS, MaxDistance, MaxFrameGap, words, kept_at);
    case 1: return link_rows<1>(w, LOS, MaxDistance, MaxFrameGap, words, kept_at);
    case 2: return link_rows<2>(w, LOS, MaxDistance, MaxFrameGap, words, kept_at);
    default: return link_rows<3>(w, LOS, MaxDistance, MaxFrameGap, words, kept_at);
  }
}

}  // namespace locmex
