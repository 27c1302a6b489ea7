// The outputs' assembly: the rows the pass kept, with the parameters of each connected
// set combined along the pass's merge record, and the sets numbered.
#include <cstdint>
#include <cstring>

#include "linking.h"
#include "same_emitter_packed.h"

namespace locmex {
namespace {

// Set bits of v, without a compiler's builtin.
inline uint32_t popcount32(uint32_t v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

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

// collect_sets replays one parameter column at a time through a ring of span + 1 slots
// (span: the longest merge, j - i) and a spare slot, one or two values a slot; counts and
// first rows take a ring of at most 2 (span + 1) entries each; then the kept rows' sets
// take M words (unless ConID_out holds them), and two words per 32 rows rank them.

// The replay's share of the scratch, after the kept positions.
struct Replay {
  const int32_t* into;  // the merge record, 1 + the row a row went into or 0, as int32
  int32_t N, span;
  float* ring;     // span + 2 values, then span + 2 more
  int32_t* words;  // the same scratch as words
};

// The longest merge, j - i, which sizes the ring.
int32_t longest_merge(const int32_t* into, int32_t N) {
  int32_t span = 0;
  for (int32_t k = 0; k < N; ++k) {
    const int32_t gap = into[k] - 1 - k;
    span = gap > span ? gap : span;
  }
  return span;
}

size_t ring_size(const Replay& r) { return static_cast<size_t>(r.span) + 2; }

// Averaged parameters, combined as the pass merged the rows (the merging row first).
// Either output alone still needs both columns: each value is weighted by the other.
// Which of them is written is decided per column, not per row.
void combine_averages(const WorkingState& w, const Replay& rp, size_t m, float* P_Ave_out, float* P_Ave_SE_out) {
  const size_t n = static_cast<size_t>(w.N);
  float* ring = rp.ring;
  float* ring_se = rp.ring + ring_size(rp);
  for (int32_t q = 0; q < w.A; ++q) {
    const float* ave = w.ave + static_cast<size_t>(q) * n;
    const float* avese = w.avese + static_cast<size_t>(q) * n;
    float* to = P_Ave_out ? P_Ave_out + static_cast<size_t>(q) * m : nullptr;
    float* to_se = P_Ave_SE_out ? P_Ave_SE_out + static_cast<size_t>(q) * m : nullptr;
    const auto load = [&](int32_t row, int32_t t) {
      ring[t] = ave[row];
      ring_se[t] = avese[row];
    };
    const auto merge = [&](int32_t s, int32_t t, bool spare) {
      const int32_t with = spare ? s : t;  // a kept row meets itself, which stays finite
      weighted_ave_packed(ring[s], ring_se[s], ring[with], ring_se[with], ring[t], ring_se[t]);
    };
    if (to && to_se) {
      replay_column(rp.into, rp.N, rp.span, load, merge, [&](int32_t r, int32_t s, int32_t) {
        to[r] = ring[s];
        to_se[r] = ring_se[s];
      });
    } else if (to) {
      replay_column(rp.into, rp.N, rp.span, load, merge, [&](int32_t r, int32_t s, int32_t) { to[r] = ring[s]; });
    } else {
      replay_column(rp.into, rp.N, rp.span, load, merge, [&](int32_t r, int32_t s, int32_t) { to_se[r] = ring_se[s]; });
    }
  }
}

// Added parameters, summed along the merges.
void combine_sums(const WorkingState& w, const Replay& rp, size_t m, float* P_Add_out) {
  const size_t n = static_cast<size_t>(w.N);
  float* ring = rp.ring;
  for (int32_t q = 0; q < w.B; ++q) {
    const float* add = w.add + static_cast<size_t>(q) * n;
    float* to = P_Add_out + static_cast<size_t>(q) * m;
    replay_column(
        rp.into, rp.N, rp.span, [&](int32_t row, int32_t t) { ring[t] = add[row]; },
        [&](int32_t s, int32_t t, bool) { ring[t] = ring[t] + ring[s]; },
        [&](int32_t r, int32_t s, int32_t) { to[r] = ring[s]; });
  }
}

constexpr uint32_t kNoSet = UINT32_MAX;

// Counts and sets together, in one pass in row order: by its turn a row has taken in
// every row merged into it, so its count and set are final; it then hands them on to the
// row it merged into (a kept row to a spare entry, so that nothing branches on it). The
// rows that can still take something in lie at most span rows ahead, so a ring of a
// power of two above span + 1 entries holds them; a row's entry is set for the row that
// takes it over once the row has handed on. Every row of a set comes before the row it
// ends in, and the set's first row started it: nothing had merged into that row, nor into
// its partner. So sets rank by their first rows, the lowest winning as they are handed
// on; a kept row's first row goes to ids[r] (its output row), a single row's kNoSet.
int32_t count_ring_size(const Replay& rp) {
  int32_t size = 1;
  while (size <= rp.span) size *= 2;
  return size;
}

void count_members(const WorkingState& w, const Replay& rp, const SetRows& out, uint32_t* ids) {
  const int32_t N = rp.N;
  const int32_t size = count_ring_size(rp), mask = size - 1;
  uint32_t* count = reinterpret_cast<uint32_t*>(rp.words);  // size + 1 entries, the last spare
  int32_t* first = rp.words + size + 1;                     // likewise
  for (int32_t k = 0; k <= size; ++k) count[k] = 1, first[k] = k;
  uint32_t* const numbers = out.NumConnected_out;
  uint32_t* const frames = out.FrameNum_out;
  for (int32_t k = 0, r = 0; k < N; ++k) {
    const int32_t into = rp.into[k], at = k & mask;
    const int32_t j = into == 0 ? size : (into - 1) & mask;
    const uint32_t c = count[at];
    const int32_t f = first[at];
    if (numbers) numbers[r] = c;
    if (frames) frames[r] = w.frame[k];
    ids[r] = c > 1 ? static_cast<uint32_t>(f) : kNoSet;
    r += into == 0;
    count[j] += c;
    first[j] = f < first[j] ? f : first[j];
    count[at] = 1;
    first[at] = k + size;
  }
}

// Numbers the kept rows: a set's rank is the number of sets whose first rows lie before
// its own (one bit per row marks the first rows, with the bits below each word counted
// once); sets carry MaxConID + 1 on in that order and single rows follow in input order.
// Whether a kept row ends a set or stands alone is data: the loops mask, not branch, on
// it (a compiler turns plain selects here into branches that mispredict).
void number_kept_rows(uint32_t* ids, int32_t M, int32_t N, int32_t MaxConID, uint32_t* bit) {
  const size_t words = static_cast<size_t>(N) / 32 + 1;
  uint32_t* below = bit + words;
  for (size_t k = 0; k < words; ++k) bit[k] = 0;
  for (int32_t r = 0; r < M; ++r) {
    const uint32_t in_set = 0u - static_cast<uint32_t>(ids[r] != kNoSet);
    const uint32_t at = ids[r] & in_set;
    bit[at >> 5] |= (1u << (at & 31)) & in_set;
  }
  uint32_t sets = 0;
  for (size_t k = 0; k < words; ++k) {
    below[k] = sets;
    sets += popcount32(bit[k]);
  }
  const uint32_t base = static_cast<uint32_t>(MaxConID) + 1u;
  uint32_t single = base + sets;
  for (int32_t r = 0; r < M; ++r) {
    const uint32_t f = ids[r];
    const uint32_t alone = 0u - static_cast<uint32_t>(f == kNoSet);
    const uint32_t at = f & ~alone;
    const uint32_t rank = below[at >> 5] + popcount32(bit[at >> 5] & ((1u << (at & 31)) - 1u));
    ids[r] = (single & alone) | ((base + rank) & ~alone);
    single += alone & 1u;
  }
}

// Every row takes the ID of the kept row its set ends in, which lies at or after it: the
// merge record in ID becomes the IDs.
void spread_ids(uint32_t* ID, int32_t N, int32_t M, const uint32_t* ids) {
  for (int32_t k = N - 1, o = M - 1; k >= 0; --k) {
    const uint32_t v = ID[k];
    const uint32_t kept_row = 0u - static_cast<uint32_t>(v == 0);
    // Both are read either way; a kept row reads its own word as of_later.
    const uint32_t of_kept = ids[o > 0 ? o : 0], of_later = ID[(v - 1u) + ((static_cast<uint32_t>(k) + 1u) & kept_row)];
    ID[k] = (of_kept & kept_row) | (of_later & ~kept_row);
    o -= static_cast<int32_t>(kept_row & 1u);
  }
}

// The positions the pass kept, in order.
void copy_positions(const WorkingState& w, size_t m, float* Coord_out, float* Coord_SE_out) {
  const size_t n = static_cast<size_t>(w.N);
  const float* kept = reinterpret_cast<const float*>(w.scratch);
  for (size_t d = 0; d < static_cast<size_t>(w.D); ++d) {
    if (Coord_out) std::memcpy(Coord_out + d * m, kept + d * n, m * 4);
    if (Coord_SE_out) std::memcpy(Coord_SE_out + d * m, kept + (static_cast<size_t>(w.D) + d) * n, m * 4);
  }
}

}  // namespace

size_t collect_scratch_words(int32_t N) {
  const size_t n = static_cast<size_t>(N > 0 ? N : 0);    // no rows: no ring, however many columns
  return n ? 2 * (2 * n + 1) + n + 2 * (n / 32 + 1) : 0;  // the counting rings hold at most 2 n entries each
}

void collect_sets(const WorkingState& w, int32_t M, int32_t MaxConID, const SetRows& out) {
  const int32_t N = w.N;
  if (N == 0 || M <= 0) return;
  Replay rp;
  rp.into = reinterpret_cast<const int32_t*>(w.ID);
  rp.N = N;
  rp.span = longest_merge(rp.into, N);
  rp.words = w.scratch + kept_position_words(N, w.D);
  rp.ring = reinterpret_cast<float*>(rp.words);
  const size_t m = static_cast<size_t>(M);
  if (out.P_Ave_out || out.P_Ave_SE_out) combine_averages(w, rp, m, out.P_Ave_out, out.P_Ave_SE_out);
  if (out.P_Add_out) combine_sums(w, rp, m, out.P_Add_out);
  // The kept rows' sets, in ConID_out when it is wanted, after the counting rings.
  const size_t after_ring = 2 * (static_cast<size_t>(count_ring_size(rp)) + 1);
  uint32_t* ids = out.ConID_out ? out.ConID_out : reinterpret_cast<uint32_t*>(rp.words + after_ring);
  count_members(w, rp, out, ids);
  number_kept_rows(ids, M, N, MaxConID, reinterpret_cast<uint32_t*>(rp.words + after_ring + (out.ConID_out ? 0 : m)));
  spread_ids(w.ID, N, M, ids);
  copy_positions(w, m, out.Coord_out, out.Coord_SE_out);
}

}  // namespace locmex
