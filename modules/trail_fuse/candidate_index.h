// What lets the linking pass look only at near candidates: the runs of equal frame
// numbers, which find the first row past a window end without walking the window, and a
// grid of buckets over the first one or two axes whose lists hold, in row order, the rows
// that can still be candidates. Plain structures over caller-owned scratch; nothing here
// allocates.
#ifndef LOCMEX_TRAIL_FUSE_CANDIDATE_INDEX_H
#define LOCMEX_TRAIL_FUSE_CANDIDATE_INDEX_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace locmex {

// Runs of equal frames: run r holds rows [start[r], start[r + 1]), start[R] = N. Above the
// runs' frames (as signed numbers) sit levels of maxima over groups of 32 entries.
struct FrameRuns {
  int32_t R = 0;
  int32_t* start = nullptr;
  int32_t* level[8] = {};  // level[0][r]: frame of run r; level[k]: maxima of level k - 1
  int32_t size[8] = {};
  int32_t levels = 0;
};

size_t frame_runs_words(int32_t N);
void build_frame_runs(const uint32_t* frame, int32_t N, int32_t* words, FrameRuns& runs);

// The first run r >= from whose frame is greater than end; R when there is none.
int32_t first_run_above(const FrameRuns& runs, int32_t from, int32_t end);

// The run holding row j, which lies in run from or later.
int32_t run_of(const FrameRuns& runs, int32_t from, int32_t j);

// Rows [low, high) sit in the bucket lists, each list in ascending row order. A row's
// list comes from its cell on each indexed axis (cell_of); a row that can never pass the
// same-emitter test has no cell and is in no list, so no search looks at it. Per-row
// entries, and the rows' working positions, live in a ring of slots, r & ring_mask, that
// holds the rows still searched or searched for.
struct GridSlot {
  int32_t next;    // next row of the same list, -1 at the end
  int32_t owner;   // the row whose cells these are
  int32_t cx, cy;  // its cell on each axis, kNoCell for none; cy 0 with one axis
};
// Each list's ends and stamp sit in arrays of their own: a search reads only heads,
// which then pack 16 lists to a cache line.
struct ListEnds {
  int32_t* head = nullptr;   // first row, -1 when empty
  int32_t* tail = nullptr;   // last row, -1 when empty
  int32_t* stamp = nullptr;  // the last batch of searches whose merges changed the list, 0 for none
};
struct RowGrid {
  int32_t axes = 0;      // 0: no grid, every search scans
  double inv_width = 0;  // 1 / cell width
  int32_t N = 0;
  const float* x_in = nullptr;   // N x D input positions, column-major
  const float* se_in = nullptr;  // their standard errors
  // The working positions of the rows in the ring, row-major: slot r & ring_mask holds
  // x(r, 0..D-1), then se(r, 0..D-1). Rows enter with their input values.
  float* pos = nullptr;
  int32_t D = 0;
  GridSlot* slots = nullptr;
  ListEnds ends;
  int32_t buckets = 0;        // lists in use, a power of two
  int32_t max_buckets = 0;    // lists the scratch holds
  int32_t ring_mask = 0;      // INT32_MAX: the ring is the plain row index
  int32_t low = 0, high = 0;  // rows [low, high) are in the lists
  // Rows below filled have entered the ring; those from the first row still searched on
  // keep their positions there.
  int32_t filled = 0;
};

size_t row_grid_words(int32_t N, int32_t D);

// A grid over the given axes (1 or 2) with cells at least width wide over the D-axis
// positions x (errors se); axes 0 leaves the grid off and the ring the plain row index.
void start_row_grid(RowGrid& g, int32_t axes, double width, const float* x, const float* se, int32_t N, int32_t D,
                    int32_t* words);

// Where row r sits in the ring: the one way to its slot and to its working position (D
// coordinates, then D standard errors). Loops that store into the lists pass a copy of
// the mask (an int32 store may alias it).
inline size_t ring_place(int32_t ring_mask, int32_t r) { return static_cast<size_t>(r & ring_mask); }
inline size_t slot(const RowGrid& g, int32_t r) { return ring_place(g.ring_mask, r); }
template <int32_t D>
inline float* pos_at(const RowGrid& g, int32_t r) {
  return g.pos + slot(g, r) * static_cast<size_t>(2 * D);
}
inline float* pos_of(const RowGrid& g, int32_t r) { return g.pos + slot(g, r) * static_cast<size_t>(2 * g.D); }

// Rows [from, upto) enter the ring with their input values.
inline void enter_rows(const RowGrid& g, int32_t from, int32_t upto) {
  const int32_t D = g.D;
  const size_t N = static_cast<size_t>(g.N);
  for (int32_t d = 0; d < D; ++d) {
    const float* x = g.x_in + static_cast<size_t>(d) * N;
    const float* se = g.se_in + static_cast<size_t>(d) * N;
    for (int32_t r = from; r < upto; ++r) {
      float* p = pos_of(g, r);
      p[d] = x[r];
      p[D + d] = se[r];
    }
  }
}

// A row's cells, from its coordinate x and the inverse cell width. Within 2^30 cells of
// the origin a cell is x / width + 2^30 rounded to the nearest integer, computed in double
// with an error below 2^-22 of a cell, far inside the margin the cell width leaves: any
// two values that pass the box test lie less than one cell apart, so their cells differ
// by at most one. The rounding is the addition of 1.5 * 2^52, which leaves the integer in
// the low bits of the sum: no conversion to an integer. Farther out the floats around x
// lie more than 2^6 cell widths apart, so no other value passes the box test against x:
// there a cell holds the rows at one value (and at its float neighbour, which the box
// test rejects), numbered from -2 down, so that a search around x finds the rows at x. So
// every finite coordinate has a cell, however far out, the cells of all others stay
// narrow, and the arithmetic stays in 32 bits. place_rows does the same lane by lane.
constexpr int32_t kNoCell = INT32_MIN;
constexpr double kCellRounding = 0x1.8p52 + 0x1p30;  // rounds, and adds 2^30
constexpr double kBeyondCells = 0x1.8p52 - 1.0;      // low bits -1: beyond 2^30 cells
inline int32_t cell_of(float x, double inv_width) {
  const double u = static_cast<double>(x) * inv_width;
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const int32_t own = -2 - static_cast<int32_t>((bits & 0x7FFFFFFFu) >> 1);
  const double sum = std::fabs(u) < 0x1p30 ? u + kCellRounding : kBeyondCells;
  uint64_t sum_bits;
  std::memcpy(&sum_bits, &sum, 8);
  const int32_t cell = static_cast<int32_t>(static_cast<uint32_t>(sum_bits));
  return cell >= 0 ? cell : own;
}

// Whether a row with coordinates x and standard errors se (D each) can never pass the
// same-emitter test: a coordinate that is not finite, or a standard error whose square is
// zero or NaN, makes every p-value it enters NaN. stride steps from one axis to the next.
template <int32_t D>
inline bool never_passes_at(const float* x, const float* se, size_t stride) {
  uint32_t bad = 0;  // bitwise, not short-circuit: which rows never pass is data
  for (int32_t d = 0; d < D; ++d) {
    uint32_t xb, s;
    std::memcpy(&xb, x + static_cast<size_t>(d) * stride, 4);
    const float e = se[static_cast<size_t>(d) * stride];
    const float q = e * e;
    std::memcpy(&s, &q, 4);
    // A coordinate's magnitude at least infinity's pattern; a square that is +0 or NaN.
    bad |= static_cast<uint32_t>((xb & 0x7FFFFFFFu) >= 0x7F800000u) | static_cast<uint32_t>(s == 0u || s > 0x7F800000u);
  }
  return bad != 0;
}

// The same for a row at working position p (D coordinates, then D standard errors).
template <int32_t D>
inline bool never_passes(const float* p) {
  return never_passes_at<D>(p, p + D, 1);
}

// What turns a position into its list, copied out of the grid: loops that store into
// the lists then need not reload it (an int32 store may alias the grid's int32 fields).
struct CellMap {
  double inv_width;
  uint32_t mask;  // lists in use - 1
};
inline CellMap cell_map(const RowGrid& g) { return {g.inv_width, static_cast<uint32_t>(g.buckets - 1)}; }

// The cells on the Axes indexed axes of a row with coordinates x and standard errors se
// (D each, stride apart): kNoCell for a row that never passes.
template <int32_t Axes, int32_t D>
inline void cells_from(const CellMap& c, const float* x, const float* se, size_t stride, int32_t& cx, int32_t& cy) {
  const bool none = never_passes_at<D>(x, se, stride);
  cx = none ? kNoCell : cell_of(x[0], c.inv_width);
  cy = none || Axes < 2 ? 0 : cell_of(x[Axes < 2 ? 0 : stride], c.inv_width);
}

// The same for a row at working position p.
template <int32_t Axes, int32_t D>
inline void cells_at(const CellMap& c, const float* p, int32_t& cx, int32_t& cy) {
  cells_from<Axes, D>(c, p, p + D, 1, cx, cy);
}

// A list holds the rows of a block of 2 x 2 cells (2 on one axis). Consecutive blocks of
// one grid row go to consecutive lists; the stride scatters the grid rows. Its residue 57
// modulo 64 keeps the four lists around any cell distinct once there are 64 or more.
constexpr uint32_t kRowStride = 0x9E3779B9u;

// The block of cells (cx >> 1) and the one after it, as unsigned numbers: block b and b +
// 1 of one grid row go to consecutive lists.
inline uint32_t block_of(int32_t c) { return static_cast<uint32_t>(c >> 1); }

// The list for a row's cells on Axes axes; -1 for a row without cells.
template <int32_t Axes>
inline int32_t list_of_cells(const CellMap& c, int32_t cx, int32_t cy) {
  if (cx == kNoCell) return -1;
  if constexpr (Axes == 1) {
    (void)cy;
    return static_cast<int32_t>(block_of(cx) & c.mask);
  } else {
    return static_cast<int32_t>((block_of(cx) + block_of(cy) * kRowStride) & c.mask);
  }
}

// The list a placed row is in, from the cells in its slot.
template <int32_t Axes>
inline int32_t list_of_slot(const CellMap& c, const GridSlot& s) {
  return list_of_cells<Axes>(c, s.cx, s.cy);
}

// Computes row r's cells into its slot and returns its list, -1 for none.
template <int32_t Axes, int32_t D>
inline int32_t place_row(const RowGrid& g, const CellMap& c, int32_t r) {
  GridSlot& s = g.slots[slot(g, r)];
  s.owner = r;
  cells_at<Axes, D>(c, pos_at<D>(g, r), s.cx, s.cy);
  return list_of_slot<Axes>(c, s);
}

// The lists holding the cells next to cell (cx, cy): the two blocks on each axis that
// meet cells c - 1, c and c + 1. Every row passing the box test against a position in
// that cell on the indexed axes is in one of them. Returns their count (2 for one axis,
// 4 for two), or 0 for a position without a cell.
template <int32_t Axes>
inline int32_t neighbour_lists(const CellMap& c, int32_t cx, int32_t cy, int32_t* lists) {
  static_assert(Axes == 1 || Axes == 2, "the grid has one or two axes");
  if (cx == kNoCell) return 0;
  const uint32_t bx = block_of(cx - 1);
  if constexpr (Axes == 1) {
    (void)cy;
    lists[0] = static_cast<int32_t>(bx & c.mask);
    lists[1] = static_cast<int32_t>((bx + 1u) & c.mask);
    return 2;
  } else {
    const uint32_t low = bx + block_of(cy - 1) * kRowStride;
    lists[0] = static_cast<int32_t>(low & c.mask);
    lists[1] = static_cast<int32_t>((low + 1u) & c.mask);
    lists[2] = static_cast<int32_t>((low + kRowStride) & c.mask);
    lists[3] = static_cast<int32_t>((low + kRowStride + 1u) & c.mask);
    return 4;
  }
}

// The cells of row r at its current position: from its slot when it was placed and its
// slot still holds it, else computed.
template <int32_t Axes, int32_t D>
inline void cells_of_row(const RowGrid& g, const CellMap& c, int32_t r, int32_t& cx, int32_t& cy) {
  const GridSlot& s = g.slots[slot(g, r)];
  if (s.owner == r) {  // a slot is only ever written with its row's latest cells
    cx = s.cx;
    cy = s.cy;
    return;
  }
  cells_at<Axes, D>(c, pos_at<D>(g, r), cx, cy);
}

// Drops rows below L, which can no longer be candidates; they are at their lists' heads.
template <int32_t Axes>
inline void drop_rows_below(RowGrid& g, int32_t L) {
  const CellMap c = cell_map(g);
  const int32_t end = L < g.high ? L : g.high, ring = g.ring_mask;
  const GridSlot* slots = g.slots;
  int32_t *head = g.ends.head, *tail = g.ends.tail;
  for (int32_t r = g.low; r < end; ++r) {
    const GridSlot& s = slots[ring_place(ring, r)];
    const int32_t list = list_of_slot<Axes>(c, s);
    if (list < 0) continue;  // in no list
    const size_t b = static_cast<size_t>(list);
    head[b] = s.next;
    // Whether the list empties is data, so the tail is masked, not branched on: next is
    // -1 (all bits set) at the end of a list and non-negative before it.
    tail[b] |= s.next >> 31;
  }
  if (L > g.low) g.low = L;
  if (g.high < g.low) g.high = g.low;
}

// Makes the ring hold rows [first, upto), keeping the positions of rows [first, filled).
// With widen_lists it also takes more lists, at least 16 for each row in them: rows of
// other blocks that share a list cost each search of it a visit.
// Every row in the lists is then put back in row order.
void widen(RowGrid& g, int32_t first, int32_t upto, bool widen_lists);

// The cells of rows [from, upto) into their slots, each slot's next set to -1: from their
// working positions, or with from_input from their input values, which rows that never
// were in a list still hold; those rows then enter the ring with them. Out of line (instantiated for D = 1, 2, 3 with
// their grid axes): append_rows, which calls it, keeps a frame record, which the unwind information of every platform
// describes.
template <int32_t Axes, int32_t D>
void place_rows(const RowGrid& g, int32_t from, int32_t upto, bool from_input);

// Appends rows [from, upto) to their lists: their cells first (from_input: see
// place_rows), then the lists. Two loops, each with few values live.
template <int32_t Axes, int32_t D>
inline void append_rows(RowGrid& g, int32_t from, int32_t upto, bool from_input) {
  place_rows<Axes, D>(g, from, upto, from_input);
  const CellMap c = cell_map(g);
  const int32_t ring = g.ring_mask;
  GridSlot* slots = g.slots;
  int32_t *head = g.ends.head, *tail = g.ends.tail;
  for (int32_t r = from; r < upto; ++r) {
    const GridSlot& s = slots[ring_place(ring, r)];
    const int32_t list = list_of_slot<Axes>(c, s);
    if (list < 0) continue;  // a row that never passes joins no list
    const size_t b = static_cast<size_t>(list);
    // Row r goes after the tail, or at the head of an empty list. Whether the list is empty
    // is data, so both words are written through masks instead of a branch: an empty list
    // rewrites the next of slot 0 with its own value.
    const int32_t empty = tail[b] >> 31;  // all bits set for an empty list (tail -1)
    GridSlot& last = slots[ring_place(ring, tail[b] & ~empty)];
    last.next = (last.next & empty) | (r & ~empty);
    head[b] = (head[b] & ~empty) | (r & empty);
    tail[b] = r;
  }
}

// Whether the ring must grow to hold rows [first, upto).
inline bool ring_too_small(const RowGrid& g, int32_t first, int32_t upto) {
  return g.ring_mask != INT32_MAX && upto - first > g.ring_mask + 1;
}

// Adds the rows below upto to the lists; rows from first on are still searched. The ring
// and the lists widen when they fill.
template <int32_t Axes, int32_t D>
inline void add_rows_to(RowGrid& g, int32_t first, int32_t upto) {
  if (upto <= g.high) return;
  const int32_t live = upto - g.low;
  const bool crowded = g.buckets < g.max_buckets && 16 * static_cast<int64_t>(live) > g.buckets;
  if (crowded || ring_too_small(g, first, upto)) widen(g, first, upto, crowded);
  // Rows never in a list hold their input values, and enter the ring as they are placed;
  // rows below them that still search enter here.
  enter_rows(g, g.filled > first ? g.filled : first, g.high);
  append_rows<Axes, D>(g, g.high, upto, true);
  g.filled = upto;
  g.high = upto;
}

// Without a grid the ring is the plain row index; the rows below upto enter it.
inline void add_rows_unindexed(RowGrid& g, int32_t upto) {
  if (upto <= g.filled) return;
  enter_rows(g, g.filled, upto);
  g.filled = upto;
}

// For unlink_row and insert_row: the neighbour in the list is not known and is looked up.
constexpr int32_t kFindPlace = -2;

// Takes row r out of list b, in which it follows prev (-1: r is the head).
void unlink_row(RowGrid& g, int32_t b, int32_t r, int32_t prev);

// Puts row r into list b after prev (-1: at the head), which must be where row order puts
// it. Its slot already holds the cells of list b.
void insert_row(RowGrid& g, int32_t b, int32_t r, int32_t prev);

}  // namespace locmex

#endif
