#include "candidate_index.h"

namespace locmex {
namespace {

constexpr int32_t kGroup = 32;  // entries under one maximum of the level above

// The fewest lists: with 64 or more the nine around a cell are distinct.
constexpr int32_t kMinBuckets = 64;

int32_t pow2_at_least(int64_t n) {
  int64_t p = kMinBuckets;
  while (p < n) p *= 2;
  return static_cast<int32_t>(p);
}

int32_t max_buckets_for(int32_t N) { return pow2_at_least((static_cast<int64_t>(N) + 1) / 2); }
int32_t ring_size_for(int32_t N) { return N > kMinBuckets ? N : kMinBuckets; }

}  // namespace

void widen(RowGrid& g, int32_t first, int32_t upto, bool widen_lists) {
  int32_t lists = g.buckets;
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
    for (int32_t r = first; r < g.filled; ++r) {
      const size_t from = ring_place(old_mask, r), to = slot(g, r);
      if (from == to) continue;
      for (size_t k = 0; k < stride; ++k) g.pos[to * stride + k] = g.pos[from * stride + k];
    }
    // Slots the ring now takes in are unwritten: no row's cells are there yet.
    const size_t slots = g.ring_mask == INT32_MAX ? static_cast<size_t>(ring_size_for(g.N)) : static_cast<size_t>(ring);
    for (size_t k = 0; k < slots; ++k) g.slots[k].owner = -1;
  }
  for (int32_t b = 0; b < lists; ++b) g.ends[b] = {-1, -1, 0};
  if (g.axes == 1)
    append_rows<1>(g, g.low, g.high);
  else
    append_rows<2>(g, g.low, g.high);
}

size_t frame_runs_words(int32_t N) {
  const size_t n = N > 0 ? static_cast<size_t>(N) : 0;
  return (n + 1) + n + (n / 16 + 16);
}

void build_frame_runs(const uint32_t* frame, int32_t N, int32_t* words, FrameRuns& runs) {
  runs.start = words;
  int32_t R = 0;
  if (N > 0) {
    runs.start[R++] = 0;
    for (int32_t k = 1; k < N; ++k)
      if (frame[k] != frame[k - 1]) runs.start[R++] = k;
  }
  runs.start[R] = N;
  runs.R = R;
  int32_t* at = words + (static_cast<size_t>(N > 0 ? N : 0) + 1);
  runs.level[0] = at;
  runs.size[0] = R;
  for (int32_t r = 0; r < R; ++r) at[r] = static_cast<int32_t>(frame[runs.start[r]]);
  at += R;
  int32_t lv = 0;
  while (runs.size[lv] > kGroup) {
    const int32_t n = runs.size[lv], up = (n + kGroup - 1) / kGroup;
    const int32_t* below = runs.level[lv];
    for (int32_t b = 0; b < up; ++b) {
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
          p *= kGroup;
          const int32_t* b = runs.level[lv];
          while (!(b[p] > end)) ++p;
        }
        return p;
      }
    if (group_end >= n) return runs.R;
    p = group_end / kGroup;
    ++lv;
  }
}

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
  constexpr size_t slot_words = sizeof(GridSlot) / 4, end_words = sizeof(ListEnds) / 4;
  const size_t ring = static_cast<size_t>(ring_size_for(N));
  return (slot_words + 2 * static_cast<size_t>(D)) * ring + end_words * static_cast<size_t>(max_buckets_for(N));
}

void start_row_grid(RowGrid& g, int32_t axes, double width, const float* x, const float* se, int32_t N, int32_t D,
                    int32_t* words) {
  const size_t ring = static_cast<size_t>(ring_size_for(N));
  static_assert(sizeof(GridSlot) % 4 == 0 && sizeof(ListEnds) % 4 == 0, "grid records are whole words");
  g.axes = axes;
  g.N = N;
  g.D = D;
  g.x_in = x;
  g.se_in = se;
  g.max_buckets = max_buckets_for(N);
  g.slots = reinterpret_cast<GridSlot*>(words);
  g.ends = reinterpret_cast<ListEnds*>(words + (sizeof(GridSlot) / 4) * ring);
  g.pos = reinterpret_cast<float*>(words + (sizeof(GridSlot) / 4) * ring +
                                   (sizeof(ListEnds) / 4) * static_cast<size_t>(g.max_buckets));
  g.low = g.high = g.filled = 0;
  if (axes == 0) {
    g.ring_mask = INT32_MAX;
    return;
  }
  g.inv_width = 1.0 / width;
  g.buckets = kMinBuckets;
  g.ring_mask = kMinBuckets - 1;
  for (int32_t k = 0; k < kMinBuckets; ++k) g.slots[k].owner = -1;
  for (int32_t b = 0; b < g.buckets; ++b) g.ends[b] = {-1, -1, 0};
}

void unlink_row(RowGrid& g, int32_t b, int32_t r, int32_t prev) {
  if (prev == kFindPlace) {
    prev = -1;
    for (int32_t cur = g.ends[b].head; cur != r; cur = g.slots[slot(g, cur)].next) prev = cur;
  }
  const int32_t after = g.slots[slot(g, r)].next;
  if (prev < 0)
    g.ends[b].head = after;
  else
    g.slots[slot(g, prev)].next = after;
  if (g.ends[b].tail == r) g.ends[b].tail = prev;
}

void insert_row(RowGrid& g, int32_t b, int32_t r, int32_t prev) {
  if (prev == kFindPlace) {
    prev = -1;
    for (int32_t cur = g.ends[b].head; cur >= 0 && cur < r; cur = g.slots[slot(g, cur)].next) prev = cur;
  }
  const int32_t after = prev < 0 ? g.ends[b].head : g.slots[slot(g, prev)].next;
  g.slots[slot(g, r)].next = after;
  if (prev < 0)
    g.ends[b].head = r;
  else
    g.slots[slot(g, prev)].next = r;
  if (after < 0) g.ends[b].tail = r;
}

}  // namespace locmex
