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

constexpr uint32_t kNoSet = UINT32_MAX;

// The merge record replayed in row order through a ring of P slots, P a power of two at
// least the longest merge (span, j - i) + 4, so that rows k .. k + span + 3 all have slots
// of their own, and a spare slot P. Row k takes its slot k & (P - 1) with its input values
// once row k - P has left it, so before any row merges into it; at its turn it has taken
// in every row merged into it, so its values are final: it hands them on to the row it
// merged into, combined as the pass merged the rows (the merging row first), or, kept,
// gives them to its output row r. Whether a row is kept is data, so nothing branches on
// it: a kept row hands on to the spare slot (its averages taken with itself, which stay
// finite), and every row's values are written at r, a merged row's overwritten by the
// next kept row's (the last row is always kept, so r stays below M).
//
// Counts and sets go the same way: every row of a set comes before the row it ends in,
// and the set's first row started it (nothing had merged into that row, nor into its
// partner), so sets rank by their first rows, the lowest winning as they are handed on; a
// kept row's first row goes to ids[r], a single row's kNoSet.
//
// One replay takes the counts, or one averaged column (value and error), or one added
// column: short loops let the rows' work overlap (an average is a chain of two divisions
// and a root), where one loop doing all of it is slower.

struct Replay {
  const int32_t* into;  // the merge record, 1 + the row a row went into or 0, as int32
  int32_t N, P;
  int32_t* words;  // ring scratch: 2 (P + 1) counting words, then 2 (P + 1) values
};

int32_t ring_slots(const int32_t* into, int32_t N) {
  int32_t span = 0;
  for (int32_t k = 0; k < N; ++k) {
    const int32_t gap = into[k] - 1 - k;
    span = gap > span ? gap : span;
  }
  int32_t P = 1;
  while (P < span + 4) P *= 2;  // a group of four rows and every row they merge into
  return P;
}

// The columns of one replay, null where there is none.
struct Columns {
  const float *ave = nullptr, *avese = nullptr, *add = nullptr;
  float *ave_to = nullptr, *ave_se_to = nullptr, *add_to = nullptr;
};

template <bool Counts, bool Ave, bool Add>
void replay(const WorkingState& w, const Replay& rp, const Columns& col, const SetRows& out, uint32_t* ids) {
  static_assert(Counts + Ave + Add == 1, "one thing a replay");
  constexpr size_t W = (Ave ? 2 : 0) + (Add ? 1 : 0);  // values a slot
  const int32_t N = rp.N, P = rp.P, mask = P - 1;
  uint32_t* count = reinterpret_cast<uint32_t*>(rp.words);  // P + 1 entries, the last spare
  int32_t* first = rp.words + P + 1;                        // likewise
  float* ring = reinterpret_cast<float*>(rp.words + 2 * (static_cast<size_t>(P) + 1));
  const auto enter = [&](int32_t row, int32_t slot) {
    float* v = ring + static_cast<size_t>(slot) * W;
    if constexpr (Ave) v[0] = col.ave[row], v[1] = col.avese[row];
    if constexpr (Add) v[W - 1] = col.add[row];
  };
  if constexpr (Counts)
    for (int32_t k = 0; k <= P; ++k) count[k] = 1, first[k] = k;
  if constexpr (W > 0)
    for (int32_t k = 0; k < P && k < N; ++k) enter(k, k);
  uint32_t* const numbers = out.NumConnected_out;
  uint32_t* const frames = out.FrameNum_out;
  for (int32_t k = 0, r = 0; k < N; ++k) {
    // Whether a row is kept is data: its slot and the one it hands on to are masked, not
    // branched on (a compiler turns plain selects here into branches that mispredict).
    const int32_t into = rp.into[k], at = k & mask;
    const int32_t kept = -static_cast<int32_t>(into == 0);
    const int32_t j = ((into - 1) & mask & ~kept) | (P & kept);
    if constexpr (Counts) {
      const uint32_t c = count[at];
      const int32_t f = first[at];
      if (numbers) numbers[r] = c;
      if (frames) frames[r] = w.frame[k];
      ids[r] = c > 1 ? static_cast<uint32_t>(f) : kNoSet;
      count[j] += c;
      first[j] = f < first[j] ? f : first[j];
      count[at] = 1;
      first[at] = k + P;
    }
    if constexpr (W > 0) {
      const float* from = ring + static_cast<size_t>(at) * W;
      float* to = ring + static_cast<size_t>(j) * W;
      if constexpr (Ave) {
        const float x = from[0], e = from[1];
        const float* with = ring + static_cast<size_t>((j & ~kept) | (at & kept)) * W;  // a kept row meets itself
        float mean, error;
        weighted_ave_packed(x, e, with[0], with[1], mean, error);
        if (col.ave_to) col.ave_to[r] = x;
        if (col.ave_se_to) col.ave_se_to[r] = e;
        to[0] = mean, to[1] = error;
      }
      if constexpr (Add) {
        const float v = from[W - 1];
        col.add_to[r] = v;
        to[W - 1] = to[W - 1] + v;
      }
      if (k + P < N) enter(k + P, at);
    }
    r -= kept;
  }
}

#if defined(LOCMEX_TRAIL_FUSE_SSE2)

// weighted_ave_packed of four pairs, lane by lane the same operations; a lane whose mean is
// NaN is redone by Weighted_ave, whose bits its NaN then has.
inline void weighted_ave4(__m128 a1, __m128 e1, __m128 a2, __m128 e2, float* m, float* sm) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 q1 = _mm_mul_ps(e1, e1), q2 = _mm_mul_ps(e2, e2);
  const __m128 a = _mm_add_ps(_mm_div_ps(a1, q1), _mm_div_ps(a2, q2));
  const __m128 b = _mm_add_ps(_mm_div_ps(one, q1), _mm_div_ps(one, q2));
  const __m128 mean = _mm_div_ps(a, b);
  _mm_storeu_ps(m, mean);
  _mm_storeu_ps(sm, _mm_sqrt_ps(_mm_div_ps(one, b)));
  const int nan = _mm_movemask_ps(_mm_cmpunord_ps(mean, mean));
  if (nan == 0) return;
  float x1[4], s1[4], x2[4], s2[4];
  _mm_storeu_ps(x1, a1), _mm_storeu_ps(s1, e1), _mm_storeu_ps(x2, a2), _mm_storeu_ps(s2, e2);
  for (int l = 0; l < 4; ++l)
    if (nan & (1 << l)) Weighted_ave(x1 + l, s1 + l, x2 + l, s2 + l, 1, m + l, sm + l);
}

// One averaged column, four rows at a time where none of them takes in another's merge
// and no two merge into one row: their averages are then independent, and one set of
// divisions serves the four. Other groups, and the last rows, go one by one.
void replay_averages(const Replay& rp, const Columns& col) {
  const int32_t N = rp.N, P = rp.P, mask = P - 1;
  float* ring = reinterpret_cast<float*>(rp.words + 2 * (static_cast<size_t>(P) + 1));
  const auto value = [&](int32_t slot) { return ring + 2 * static_cast<size_t>(slot); };
  for (int32_t k = 0; k < P && k < N; ++k) value(k)[0] = col.ave[k], value(k)[1] = col.avese[k];
  int32_t r = 0;
  const auto one_row = [&](int32_t k) {
    const int32_t into = rp.into[k], at = k & mask;
    const int32_t kept = -static_cast<int32_t>(into == 0);
    const int32_t j = ((into - 1) & mask & ~kept) | (P & kept);
    const float x = value(at)[0], e = value(at)[1];
    const float* with = value((j & ~kept) | (at & kept));  // a kept row meets itself
    float mean, error;
    weighted_ave_packed(x, e, with[0], with[1], mean, error);
    if (col.ave_to) col.ave_to[r] = x;
    if (col.ave_se_to) col.ave_se_to[r] = e;
    value(j)[0] = mean, value(j)[1] = error;
    if (k + P < N) value(at)[0] = col.ave[k + P], value(at)[1] = col.avese[k + P];
    r -= kept;
  };
  int32_t k = 0;
  for (; k + 4 <= N; k += 4) {
    // k is a multiple of four, and so is P: the group's slots follow one another.
    const int32_t at = k & mask;
    int32_t j[4], kept[4];
    for (int32_t l = 0; l < 4; ++l) {
      const int32_t into = rp.into[k + l];
      kept[l] = -static_cast<int32_t>(into == 0);
      j[l] = ((into - 1) & mask & ~kept[l]) | (P & kept[l]);
    }
    int32_t clash = 0;  // a row merging into a later one of the group, or two into one row
    for (int32_t l = 0; l < 3; ++l)
      for (int32_t u = l + 1; u < 4; ++u) clash |= ~kept[l] & -static_cast<int32_t>(j[l] == at + u || j[l] == j[u]);
    if (clash) {
      for (int32_t l = 0; l < 4; ++l) one_row(k + l);
      continue;
    }
    // The group's own values from its four consecutive slots, the partners' one by one.
    const __m128 low = _mm_loadu_ps(value(at)), high = _mm_loadu_ps(value(at + 2));
    const __m128 x1 = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 s1 = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    const float* with[4];
    for (int32_t l = 0; l < 4; ++l) with[l] = value((j[l] & ~kept[l]) | ((at + l) & kept[l]));
    const __m128 x2 = _mm_setr_ps(with[0][0], with[1][0], with[2][0], with[3][0]);
    const __m128 s2 = _mm_setr_ps(with[0][1], with[1][1], with[2][1], with[3][1]);
    float m[4], sm[4], own[8];
    weighted_ave4(x1, s1, x2, s2, m, sm);
    _mm_storeu_ps(own, low), _mm_storeu_ps(own + 4, high);
    for (int32_t l = 0; l < 4; ++l) {
      if (col.ave_to) col.ave_to[r] = own[2 * l];
      if (col.ave_se_to) col.ave_se_to[r] = own[2 * l + 1];
      value(j[l])[0] = m[l], value(j[l])[1] = sm[l];
      r -= kept[l];
    }
    for (int32_t l = 0; l < 4; ++l)
      if (k + l + P < N) value(at + l)[0] = col.ave[k + l + P], value(at + l)[1] = col.avese[k + l + P];
  }
  for (; k < N; ++k) one_row(k);
}

#endif

// The counts, then each averaged and each added column, in a replay of its own: short
// loops let the rows' work overlap (an average is a chain of two divisions and a root).
void replay_sets(const WorkingState& w, const Replay& rp, size_t m, const SetRows& out, uint32_t* ids) {
  const int32_t A = out.P_Ave_out || out.P_Ave_SE_out ? w.A : 0, B = out.P_Add_out ? w.B : 0;
  const size_t n = static_cast<size_t>(w.N);
  replay<true, false, false>(w, rp, Columns(), out, ids);
  for (int32_t q = 0; q < A; ++q) {
    Columns col;
    const size_t in = static_cast<size_t>(q) * n, at = static_cast<size_t>(q) * m;
    col.ave = w.ave + in, col.avese = w.avese + in;
    if (out.P_Ave_out) col.ave_to = out.P_Ave_out + at;
    if (out.P_Ave_SE_out) col.ave_se_to = out.P_Ave_SE_out + at;
#if defined(LOCMEX_TRAIL_FUSE_SSE2)
    replay_averages(rp, col);
#else
    replay<false, true, false>(w, rp, col, out, ids);
#endif
  }
  for (int32_t q = 0; q < B; ++q) {
    Columns col;
    col.add = w.add + static_cast<size_t>(q) * n, col.add_to = out.P_Add_out + static_cast<size_t>(q) * m;
    replay<false, false, true>(w, rp, col, out, ids);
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
  const size_t n = static_cast<size_t>(N > 0 ? N : 0);  // no rows: no ring, however many columns
  // The kept rows' sets (n), then the rings: P + 1 <= 2 n + 6 slots of 4 words, which the
  // ranking's bits (2 (n / 32 + 1)) take over afterwards.
  return n ? n + 4 * (2 * n + 6) : 0;
}

void collect_sets(const WorkingState& w, int32_t M, int32_t MaxConID, const SetRows& out) {
  const int32_t N = w.N;
  if (N == 0 || M <= 0) return;
  const size_t m = static_cast<size_t>(M), n = static_cast<size_t>(N);
  int32_t* words = w.scratch + kept_position_words(N, w.D);
  // The kept rows' sets, in ConID_out when it is wanted.
  uint32_t* ids = out.ConID_out ? out.ConID_out : reinterpret_cast<uint32_t*>(words);
  Replay rp;
  rp.into = reinterpret_cast<const int32_t*>(w.ID);
  rp.N = N;
  rp.P = ring_slots(rp.into, N);
  rp.words = words + n;
  replay_sets(w, rp, m, out, ids);
  number_kept_rows(ids, M, N, MaxConID, reinterpret_cast<uint32_t*>(rp.words));
  spread_ids(w.ID, N, M, ids);
  copy_positions(w, m, out.Coord_out, out.Coord_SE_out);
}

}  // namespace locmex
