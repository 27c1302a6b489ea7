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

}  // namespace

// collect_sets replays one column at a time through a ring of span + 1 slots (span: the
// longest merge, j - i) and a spare slot, one or two values a slot; then it keeps the
// kept rows' sets (M words, unless ConID_out holds them) and two words per 32 rows to
// rank them.
size_t collect_scratch_words(int32_t N) {
  const size_t n = static_cast<size_t>(N > 0 ? N : 0);  // no rows: no ring, however many columns
  return n ? 3 * (n + 1) + 2 * (n / 32 + 1) : 0;
}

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
  int32_t* replay = w.scratch + kept_position_words(N, D);
  float* ring = reinterpret_cast<float*>(replay);  // C + 1 values, and C + 1 more
  float* ring_se = ring + C + 1;
  const size_t n = static_cast<size_t>(N), m = static_cast<size_t>(M);
  // Averaged parameters, combined as the pass merged the rows (the merging row first).
  // Either output alone still needs both columns: each value is weighted by the other.
  // Which of them is written is decided per column, not per row.
  for (int32_t q = 0; q < A && (out.P_Ave_out || out.P_Ave_SE_out); ++q) {
    const float* ave = w.ave + q * n;
    const float* avese = w.avese + q * n;
    float* to = out.P_Ave_out ? out.P_Ave_out + q * m : nullptr;
    float* to_se = out.P_Ave_SE_out ? out.P_Ave_SE_out + q * m : nullptr;
    const auto load = [&](int32_t row, int32_t t) {
      ring[t] = ave[row];
      ring_se[t] = avese[row];
    };
    const auto merge = [&](int32_t s, int32_t t, bool spare) {
      const int32_t with = spare ? s : t;  // a kept row meets itself, which stays finite
      weighted_ave_packed(ring[s], ring_se[s], ring[with], ring_se[with], ring[t], ring_se[t]);
    };
    if (to && to_se) {
      replay_column(into, N, span, load, merge, [&](int32_t r, int32_t s, int32_t) {
        to[r] = ring[s];
        to_se[r] = ring_se[s];
      });
    } else if (to) {
      replay_column(into, N, span, load, merge, [&](int32_t r, int32_t s, int32_t) { to[r] = ring[s]; });
    } else {
      replay_column(into, N, span, load, merge, [&](int32_t r, int32_t s, int32_t) { to_se[r] = ring_se[s]; });
    }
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
  // Whether a kept row ends a set or stands alone is data: the loops below mask, not
  // branch, on it (a compiler turns plain selects here into branches that mispredict).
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
  // Sets carry MaxConID + 1 on in their order, single rows follow in input order.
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
  // Every row takes the ID of the kept row its set ends in, which lies at or after it.
  uint32_t* ID = w.ID;
  for (int32_t k = N - 1, o = M - 1; k >= 0; --k) {
    const uint32_t v = ID[k];
    const uint32_t kept_row = 0u - static_cast<uint32_t>(v == 0);
    // Both are read either way; a kept row reads its own word as of_later.
    const uint32_t of_kept = ids[o > 0 ? o : 0], of_later = ID[(v - 1u) + ((static_cast<uint32_t>(k) + 1u) & kept_row)];
    ID[k] = (of_kept & kept_row) | (of_later & ~kept_row);
    o -= static_cast<int32_t>(kept_row & 1u);
  }
  // The positions the pass kept, in order.
  for (int32_t d = 0; d < D; ++d) {
    if (out.Coord_out) std::memcpy(out.Coord_out + d * m, kept + d * n, m * 4);
    if (out.Coord_SE_out) std::memcpy(out.Coord_SE_out + d * m, kept + (D + d) * n, m * 4);
  }
}

}  // namespace locmex
