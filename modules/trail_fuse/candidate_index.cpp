/*
 * Builds and maintains the two indexes the linking pass searches: runs of equal frames under a
 * pyramid of maxima, and a hash grid whose lists keep rows in ascending order. Both are carved out
 * of int32 scratch that the caller sizes with the matching words functions. Rows flow from the
 * input columns into a ring of slots, where their cells and working positions are computed, four
 * at a time with SSE2, and are then linked by append_rows. start_row_grid must run first. widen
 * later enlarges the ring or the lists and relinks the live rows, while unlink_row and insert_row
 * move a single row whose merge changed its cell.
 */
#include "candidate_index.h"

// LOCMEX_SCALAR_ONLY keeps to the scalar rule on any target.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(LOCMEX_SCALAR_ONLY)
#define LOCMEX_TRAIL_FUSE_CELLS_SSE2 1
#include <emmintrin.h>
#endif

namespace locmex {
namespace {

// Must stay a power of two: first_run_above finds a group's end by setting the low bits of an
// index. With 32, even 2^31 - 1 runs need 7 levels, which fit the 8 of FrameRuns.
constexpr int32_t kGroup = 32;  // entries under one maximum of the level above

// The fewest lists: with 64 or more the nine around a cell are distinct.
constexpr int32_t kMinBuckets = 64;

// Counts in 64 bits so that the doubling cannot overflow. The largest n passed here is 2^30,
// reached at N = 2^31 - 1, so the result still fits an int32.
int32_t pow2_at_least(int64_t n) {
  int64_t p = kMinBuckets;
  while (p < n) p *= 2;
  return static_cast<int32_t>(p);
}

// About one list for every two rows, rounded up to a power of two because lists are picked with a
// mask: N = 1000 gives 500, hence 512 lists.
int32_t max_buckets_for(int32_t N) { return pow2_at_least((static_cast<int64_t>(N) + 1) / 2); }

// Lists [0, lists) empty and unstamped.
void clear_lists(RowGrid& g, int32_t lists) {
  for (int32_t b = 0; b < lists; ++b) g.ends.head[b] = -1, g.ends.tail[b] = -1, g.ends.stamp[b] = 0;
}
// At least 64 slots even for a tiny N, since the grid starts with a ring of that size and marks
// all of its slots.
int32_t ring_size_for(int32_t N) { return N > kMinBuckets ? N : kMinBuckets; }

// The cells of one row into its slot, next set to -1.
template <int32_t Axes, int32_t D>
inline void place_one(const CellMap& c, GridSlot& s, int32_t r, const float* x, const float* se, size_t stride) {
  // append_rows writes the link of the previous tail but not that of the new row, so the end
  // marker has to be in place before linking.
  s.next = -1;
  s.owner = r;
  cells_from<Axes, D>(c, x, se, stride, s.cx, s.cy);
}

// One row from its input columns: its working position too.
template <int32_t Axes, int32_t D>
inline void enter_one(const CellMap& c, GridSlot& s, float* p, int32_t r, const float* x, const float* se, size_t N) {
  const size_t row = static_cast<size_t>(r);
  // Turns columns into one packed record: for D = 2, row 5 becomes x[5], x[N + 5], se[5], se[N +
  // 5].
  for (size_t d = 0; d < static_cast<size_t>(D); ++d) p[d] = x[d * N + row], p[D + d] = se[d * N + row];
  place_one<Axes, D>(c, s, r, x + row, se + row, N);
}

#if defined(LOCMEX_TRAIL_FUSE_CELLS_SSE2)

// cell_of for the coordinates of four rows, lane by lane the same operations.
inline __m128i cells_of4(__m128 x, __m128d inv_width) {
  const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m128d limit = _mm_set1_pd(0x1p30), rounding = _mm_set1_pd(kCellRounding);
  const __m128d beyond = _mm_set1_pd(kBeyondCells);
  __m128i cell[2];
  for (int h = 0; h < 2; ++h) {
    // A register holds two doubles, so the low pair of floats is widened first and the high pair
    // second.
    const __m128d u = _mm_mul_pd(_mm_cvtps_pd(h ? _mm_movehl_ps(x, x) : x), inv_width);
    // The comparison is false for NaN, so such a lane takes the beyond value, just as in the
    // scalar branch.
    const __m128d inside = _mm_cmplt_pd(_mm_and_pd(u, abs_mask), limit);
    const __m128d sum = _mm_or_pd(_mm_and_pd(inside, _mm_add_pd(u, rounding)), _mm_andnot_pd(inside, beyond));
    cell[h] = _mm_shuffle_epi32(_mm_castpd_si128(sum), _MM_SHUFFLE(3, 1, 2, 0));  // low words first
  }
  const __m128i cells = _mm_unpacklo_epi64(cell[0], cell[1]);
  const __m128i magnitude = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7FFFFFFF));
  // Halving the magnitude bits keeps these numbers clear of kNoCell: the largest finite float
  // gives -2 - 0x3FBFFFFF, well above INT32_MIN.
  const __m128i own = _mm_sub_epi32(_mm_set1_epi32(-2), _mm_srli_epi32(magnitude, 1));
  // Spreads the sign bit into a full mask, so lanes with a negative cell take their own number and
  // the others keep the rounded one.
  const __m128i far = _mm_srai_epi32(cells, 31);
  return _mm_or_si128(_mm_andnot_si128(far, cells), _mm_and_si128(far, own));
}

// never_passes for one axis of four rows: all bits set in the lanes of rows that never pass.
inline __m128i never_passes4(__m128 x, __m128 se) {
  const __m128i magnitude = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7FFFFFFF));
  // A signed comparison is enough here because the sign bit has been cleared; anything above the
  // largest finite pattern is infinity or NaN.
  const __m128i not_finite = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7F7FFFFF));
  // A square that is +0 or NaN: its pattern minus one, as unsigned, at least infinity's.
  const __m128i q = _mm_castps_si128(_mm_mul_ps(se, se));
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  // SSE2 compares 32-bit integers only as signed, so flipping the top bit of both sides gives the
  // unsigned order. Zero minus one wraps to 0xFFFFFFFF and is caught, while an infinite square
  // becomes 0x7F7FFFFF and is not, as in never_passes_at.
  const __m128i low = _mm_xor_si128(_mm_sub_epi32(q, _mm_set1_epi32(1)), sign);
  const __m128i vanishes = _mm_cmpgt_epi32(low, _mm_xor_si128(_mm_set1_epi32(0x7F7FFFFF), sign));
  return _mm_or_si128(not_finite, vanishes);
}

// The working positions of four rows (their D coordinates, then D standard errors, row
// after row at p) from their input columns.
template <int32_t D>
inline void enter_four(float* p, const __m128* x, const __m128* se) {
  if constexpr (D == 1) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(x[0], se[0]));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(x[0], se[0]));
  } else if constexpr (D == 2) {
    // The transpose macro overwrites its arguments, hence the copies. Four columns become four
    // complete rows of two coordinates and two errors.
    __m128 a = x[0], b = x[1], e = se[0], f = se[1];
    _MM_TRANSPOSE4_PS(a, b, e, f);
    _mm_storeu_ps(p, a), _mm_storeu_ps(p + 4, b), _mm_storeu_ps(p + 8, e), _mm_storeu_ps(p + 12, f);
  } else {
    __m128 a = x[0], b = x[1], e = x[2], f = se[0];
    _MM_TRANSPOSE4_PS(a, b, e, f);  // rows' first four values
    const __m128 low = _mm_unpacklo_ps(se[1], se[2]), high = _mm_unpackhi_ps(se[1], se[2]);
    const __m128 rows[4] = {a, b, e, f};
    // The last two errors of each row, in the low half of each register.
    const __m128 last[4] = {low, _mm_movehl_ps(low, low), high, _mm_movehl_ps(high, high)};
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_ps(p + 6 * k, rows[k]);
      // Stores just two floats. A full store would spill into the following record, and for the
      // fourth row past the space of these four.
      _mm_storel_pi(reinterpret_cast<__m64*>(p + 6 * k + 4), last[k]);
    }
  }
}

// Four rows from their input columns into four consecutive slots and positions.
template <int32_t Axes, int32_t D>
inline void place_four(const CellMap& c, GridSlot* s, float* p, int32_t r, const float* x, const float* se, size_t N) {
  const size_t row = static_cast<size_t>(r);
  __m128 xs[3], ses[3];
  __m128i none = _mm_setzero_si128();
  for (size_t d = 0; d < static_cast<size_t>(D); ++d) {
    xs[d] = _mm_loadu_ps(x + d * N + row), ses[d] = _mm_loadu_ps(se + d * N + row);
    // Gathers all D axes, not just the indexed ones: a bad third coordinate also keeps a row out
    // of the lists.
    none = _mm_or_si128(none, never_passes4(xs[d], ses[d]));
  }
  enter_four<D>(p, xs, ses);
  const __m128d inv_width = _mm_set1_pd(c.inv_width);
  // Lanes that can never pass get kNoCell in cx and 0 in cy, the same pair cells_from gives, so
  // list_of_cells can tell from cx alone.
  const __m128i cx =
      _mm_or_si128(_mm_andnot_si128(none, cells_of4(xs[0], inv_width)), _mm_and_si128(none, _mm_set1_epi32(kNoCell)));
  const __m128i cy = Axes < 2 ? _mm_setzero_si128() : _mm_andnot_si128(none, cells_of4(xs[Axes - 1], inv_width));
  const __m128i next = _mm_set1_epi32(-1), owner = _mm_add_epi32(_mm_set1_epi32(r), _mm_setr_epi32(0, 1, 2, 3));
  // A 4 x 4 transpose into whole slots. It depends on GridSlot being exactly next, owner, cx, cy;
  // reordering or adding fields there means changing these stores.
  const __m128i a = _mm_unpacklo_epi32(next, owner), b = _mm_unpacklo_epi32(cx, cy);
  const __m128i e = _mm_unpackhi_epi32(next, owner), f = _mm_unpackhi_epi32(cx, cy);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s), _mm_unpacklo_epi64(a, b));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 1), _mm_unpackhi_epi64(a, b));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 2), _mm_unpacklo_epi64(e, f));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 3), _mm_unpackhi_epi64(e, f));
}

#endif

// Rows [from, upto) from their input columns, whose slots (and positions) follow one
// another.
template <int32_t Axes, int32_t D>
void place_from_input(const CellMap& c, GridSlot* s, float* p, int32_t from, int32_t upto, const float* x,
                      const float* se, size_t N) {
  int32_t r = from;
#if defined(LOCMEX_TRAIL_FUSE_CELLS_SSE2)
  // Testing the difference avoids the overflow that r + 4 could have near INT32_MAX. Four rows
  // take 8 * D floats of positions.
  for (; upto - r >= 4; r += 4, s += 4, p += 8 * D) place_four<Axes, D>(c, s, p, r, x, se, N);
#endif
  for (; r < upto; ++r, ++s, p += 2 * D) enter_one<Axes, D>(c, *s, p, r, x, se, N);
}

}  // namespace

// Computes cells without touching the list heads or tails. Working positions are row-major and
// read with stride 1; input values are columns and read with stride N.
template <int32_t Axes, int32_t D>
void place_rows(const RowGrid& g, int32_t from, int32_t upto, bool from_input) {
  const CellMap c = cell_map(g);
  const int32_t ring = g.ring_mask;
  GridSlot* slots = g.slots;
  if (!from_input) {
    for (int32_t r = from; r < upto; ++r) {
      const float* p = g.pos + ring_place(ring, r) * static_cast<size_t>(2 * D);
      place_one<Axes, D>(c, slots[ring_place(ring, r)], r, p, p + D, 1);
    }
    return;
  }
  // In pieces whose slots follow one another: the ring wraps between them.
  for (int32_t r = from; r < upto;) {
    const size_t at = ring_place(ring, r);
    // With ring mask 63, rows 60 to 69 split into 60 to 63 at slots 60 to 63, then 64 to 69 at
    // slots 0 to 5. The plain row index has no wrap and takes everything in one piece.
    const int64_t room = ring == INT32_MAX ? upto - r : static_cast<int64_t>(ring) + 1 - static_cast<int64_t>(at);
    const int32_t end = upto - r < room ? upto : r + static_cast<int32_t>(room);
    place_from_input<Axes, D>(c, slots + at, g.pos + at * static_cast<size_t>(2 * D), r, end, g.x_in, g.se_in,
                              static_cast<size_t>(g.N));
    r = end;
  }
}

// The body lives here while append_rows is inlined elsewhere, so each pair of axes and D in use
// needs its instantiation, and a matching case in widen.
template void place_rows<1, 1>(const RowGrid&, int32_t, int32_t, bool);
template void place_rows<2, 2>(const RowGrid&, int32_t, int32_t, bool);
template void place_rows<2, 3>(const RowGrid&, int32_t, int32_t, bool);

// Settles the list count and the ring first and relinks last, because the relinking reads both
// masks. Stamps are cleared too, so this must run between batches, not within one.
void widen(RowGrid& g, int32_t first, int32_t upto, bool widen_lists) {
  int32_t lists = g.buckets;
  // With 10 live rows and 64 lists the target is 160, so the count doubles to 256, unless
  // max_buckets stops it earlier.
  const int64_t live = static_cast<int64_t>(upto) - g.low;
  while (widen_lists && lists < g.max_buckets && static_cast<int64_t>(lists) < 16 * live) lists *= 2;
  g.buckets = lists;
  if (ring_too_small(g, first, upto)) {
    const int32_t old_mask = g.ring_mask;
    int64_t ring = static_cast<int64_t>(old_mask) + 1;
    while (ring < static_cast<int64_t>(upto) - first) ring *= 2;
    // Past the scratch's slots the ring becomes the plain row index.
    g.ring_mask = ring > ring_size_for(g.N) ? INT32_MAX : static_cast<int32_t>(ring - 1);
    // A row keeps its slot or moves to one past the old ring, which no row held: the
    // positions move in any order.
    const size_t stride = static_cast<size_t>(2 * g.D);
    // Growing from 64 to 128 slots, row 70 moves from slot 6 to slot 70, while row 130 stays in
    // slot 2. Only positions are carried over; cells and links are rebuilt.
    for (int32_t r = first; r < g.filled; ++r) {
      const size_t from = ring_place(old_mask, r), to = slot(g, r);
      if (from == to) continue;
      for (size_t k = 0; k < stride; ++k) g.pos[to * stride + k] = g.pos[from * stride + k];
    }
    // Slots the ring now takes in are unwritten: no row's cells are there yet.
    const size_t slots = g.ring_mask == INT32_MAX ? static_cast<size_t>(ring_size_for(g.N)) : static_cast<size_t>(ring);
    // Without an owner, cells_of_row recomputes a searching row's cells from its position instead
    // of reading stale ones.
    for (size_t k = 0; k < slots; ++k) g.slots[k].owner = -1;
  }
  // The list mask may have changed, which can send any row to another list, so all lists are
  // rebuilt. Cells come from working positions, not input values, because merges may have moved
  // these rows.
  clear_lists(g, lists);
  switch (g.D) {
    case 1: append_rows<1, 1>(g, g.low, g.high, false); break;
    case 2: append_rows<2, 2>(g, g.low, g.high, false); break;
    default: append_rows<2, 3>(g, g.low, g.high, false); break;
  }
}

size_t frame_runs_words(int32_t N) {
  const size_t n = N > 0 ? static_cast<size_t>(N) : 0;
  // Run starts with their end marker, one frame per run, then the upper levels. For N = 1000 those
  // get 78 words and use at most 32.
  return (n + 1) + n + (n / 16 + 16);
}

// Frames need not be sorted: a frame number that returns later starts a new run. Frames 5, 5, 7,
// 7, 7, 9 give starts 0, 2, 5 and the end marker 6.
void build_frame_runs(const uint32_t* frame, int32_t N, int32_t* words, FrameRuns& runs) {
  runs.start = words;
  int32_t R = 0;
  if (N > 0) {
    runs.start[R++] = 0;
    for (int32_t k = 1; k < N; ++k)
      if (frame[k] != frame[k - 1]) runs.start[R++] = k;
  }
  // Closes the last run and lets a search that finds no run read N as its stopping row.
  runs.start[R] = N;
  runs.R = R;
  int32_t* at = words + (static_cast<size_t>(N > 0 ? N : 0) + 1);
  runs.level[0] = at;
  runs.size[0] = R;
  for (int32_t r = 0; r < R; ++r) at[r] = static_cast<int32_t>(frame[runs.start[r]]);
  at += R;
  int32_t lv = 0;
  // Stops once a level fits one group: 1100 runs give levels of 1100, 35 and 2 entries.
  while (runs.size[lv] > kGroup) {
    const int32_t n = runs.size[lv], up = (n + kGroup - 1) / kGroup;
    const int32_t* below = runs.level[lv];
    for (int32_t b = 0; b < up; ++b) {
      // The last group may be short, so its end is clipped to the level's size.
      const int32_t first = b * kGroup, last = first + kGroup < n ? first + kGroup : n;
      int32_t top = below[first];
      for (int32_t k = first + 1; k < last; ++k) top = below[k] > top ? below[k] : top;
      at[b] = top;
    }
    ++lv;
    runs.level[lv] = at;
    runs.size[lv] = up;
    at += up;
  }
  runs.levels = lv + 1;
}

// Scans to the end of the current group, climbs a level whenever nothing is found, and descends
// once a maximum exceeds end. This costs at most a group's scan per level each way instead of a
// walk over all runs.
int32_t first_run_above(const FrameRuns& runs, int32_t from, int32_t end) {
  if (from >= runs.R) return runs.R;
  int32_t lv = 0, p = from;
  for (;;) {
    const int32_t n = runs.size[lv];
    const int32_t* a = runs.level[lv];
    const int32_t group_end = (p | (kGroup - 1)) + 1 < n ? (p | (kGroup - 1)) + 1 : n;
    for (; p < group_end; ++p)
      if (a[p] > end) {
        // Down again: the first entry above end under each maximum that is.
        while (lv > 0) {
          --lv;
          // Entry p covers entries from 32 * p below. The scan that follows needs no bound,
          // because the maximum above end guarantees a hit within the group.
          p *= kGroup;
          const int32_t* b = runs.level[lv];
          while (!(b[p] > end)) ++p;
        }
        return p;
      }
    if (group_end >= n) return runs.R;
    // The rest of this group is ruled out, so the search resumes at the next group's maximum: from
    // run 40, runs 40 to 63 are read, then entry 2 above, which covers 64 to 95.
    p = group_end / kGroup;
    ++lv;
  }
}

// Bisection over the run starts; j must be below N. With starts 0, 2, 5, 6 and j = 4, the bounds
// close to 1 and 2, giving run 1.
int32_t run_of(const FrameRuns& runs, int32_t from, int32_t j) {
  int32_t lo = from, hi = runs.R;  // start[lo] <= j < start[hi]
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (runs.start[mid] <= j)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

size_t row_grid_words(int32_t N, int32_t D) {
  constexpr size_t slot_words = sizeof(GridSlot) / 4, end_words = 3;
  const size_t ring = static_cast<size_t>(ring_size_for(N));
  // Must agree with the layout in start_row_grid. For N = 1000 and D = 2: 8 words for each of 1000
  // slots plus 3 for each of 512 lists, 9536 in all.
  return (slot_words + 2 * static_cast<size_t>(D)) * ring + end_words * static_cast<size_t>(max_buckets_for(N));
}

// Carves the scratch into slots, heads, tails, stamps and positions, in that order. The input
// columns are kept by pointer and read as rows enter, so they must outlive the grid's use.
void start_row_grid(RowGrid& g, int32_t axes, double width, const float* x, const float* se, int32_t N, int32_t D,
                    int32_t* words) {
  const size_t ring = static_cast<size_t>(ring_size_for(N));
  static_assert(sizeof(GridSlot) % 4 == 0, "grid records are whole words");
  g.axes = axes;
  g.N = N;
  g.D = D;
  g.x_in = x;
  g.se_in = se;
  g.max_buckets = max_buckets_for(N);
  g.slots = reinterpret_cast<GridSlot*>(words);
  int32_t* lists = words + (sizeof(GridSlot) / 4) * ring;
  const size_t buckets = static_cast<size_t>(g.max_buckets);
  g.ends.head = lists;
  g.ends.tail = lists + buckets;
  g.ends.stamp = lists + 2 * buckets;
  g.pos = reinterpret_cast<float*>(lists + 3 * buckets);
  g.low = g.high = g.filled = 0;
  // Without a grid only the positions are used; slots and lists stay unwritten.
  if (axes == 0) {
    g.ring_mask = INT32_MAX;
    return;
  }
  g.inv_width = 1.0 / width;
  g.buckets = kMinBuckets;
  g.ring_mask = kMinBuckets - 1;
  // Only the slots and lists in use are initialised; widen prepares the others when it takes them
  // in.
  for (int32_t k = 0; k < kMinBuckets; ++k) g.slots[k].owner = -1;
  clear_lists(g, g.buckets);
}

// Row r must really be in list b, since the lookup has no end check. Its slot may already hold new
// cells, as long as next still links the old list.
void unlink_row(RowGrid& g, int32_t b, int32_t r, int32_t prev) {
  if (prev == kFindPlace) {
    prev = -1;
    for (int32_t cur = g.ends.head[b]; cur != r; cur = g.slots[slot(g, cur)].next) prev = cur;
  }
  const int32_t after = g.slots[slot(g, r)].next;
  if (prev < 0)
    g.ends.head[b] = after;
  else
    g.slots[slot(g, prev)].next = after;
  // Removing the only row leaves both head and tail at -1, the empty state append_rows tests for.
  if (g.ends.tail[b] == r) g.ends.tail[b] = prev;
}

// Keeps the list ascending, which dropping rows from the heads and merging lists by lowest row
// both rely on. Inserting 12 into 4, 9, 20 finds 9 before it and 20 after.
void insert_row(RowGrid& g, int32_t b, int32_t r, int32_t prev) {
  if (prev == kFindPlace) {
    prev = -1;
    for (int32_t cur = g.ends.head[b]; cur >= 0 && cur < r; cur = g.slots[slot(g, cur)].next) prev = cur;
  }
  const int32_t after = prev < 0 ? g.ends.head[b] : g.slots[slot(g, prev)].next;
  g.slots[slot(g, r)].next = after;
  if (prev < 0)
    g.ends.head[b] = r;
  else
    g.slots[slot(g, prev)].next = r;
  // With no row after it, r is the new tail; this also covers a list that was empty.
  if (after < 0) g.ends.tail[b] = r;
}

}  // namespace locmex
