#include "linking.h"

#include <cmath>
#include <cstdint>

#include "same_emitter.h"

namespace locmex {
namespace {

// Frames are compared as signed 32-bit numbers.
inline int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }

// Averaged-parameter columns are combined in chunks of this many: Weighted_ave treats
// each column alone, so any A is combined the same way without a buffer sized by A.
constexpr int32_t kAveChunk = 4;

// Candidates are scanned in blocks: a block in which no row is past the window end and
// no row of another frame passes the first-axis box test is passed over without the
// row-by-row tests, which would reject every row of it the same way.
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

// Merges row i into row j: j takes the weighted position (m, sm), the summed and
// averaged parameters and the count, and i is cleared.
void merge_rows(const WorkingState& w, int32_t N, int32_t D, int32_t A, int32_t B, int32_t i, int32_t j,
                const float* m, const float* sm, int32_t& sets) {
  for (int32_t d = 0; d < D; ++d) {
    w.x[j + d * N] = m[d];
    w.se[j + d * N] = sm[d];
    w.x[i + d * N] = 0.0f;
    w.se[i + d * N] = 0.0f;
  }
  for (int32_t q = 0; q < B; ++q) {
    w.add[j + q * N] = w.add[j + q * N] + w.add[i + q * N];
    w.add[i + q * N] = 0.0f;
  }
  for (int32_t q0 = 0; q0 < A; q0 += kAveChunk) {
    const int32_t n = A - q0 < kAveChunk ? A - q0 : kAveChunk;
    float a1[kAveChunk], s1[kAveChunk], a2[kAveChunk], s2[kAveChunk], m2[kAveChunk], sm2[kAveChunk];
    for (int32_t c = 0; c < n; ++c) {
      const int32_t col = (q0 + c) * N;
      a1[c] = w.ave[i + col];
      s1[c] = w.avese[i + col];
      a2[c] = w.ave[j + col];
      s2[c] = w.avese[j + col];
    }
    Weighted_ave(a1, s1, a2, s2, n, m2, sm2);
    for (int32_t c = 0; c < n; ++c) {
      const int32_t col = (q0 + c) * N;
      w.ave[j + col] = m2[c];
      w.avese[j + col] = sm2[c];
      w.ave[i + col] = 0.0f;
      w.avese[i + col] = 0.0f;
    }
  }
  w.NumConnected[j] = w.NumConnected[j] + w.NumConnected[i];
  w.NumConnected[i] = 0;

  const int32_t a = w.set_of[i], b = w.set_of[j];
  if (a == 0 && b == 0) {
    w.set_parent[sets] = -1;
    ++sets;
    w.set_of[i] = w.set_of[j] = sets;
  } else if (a == 0) {
    w.set_of[i] = b;
  } else if (b == 0) {
    w.set_of[j] = a;
  } else {
    join_sets(w.set_parent, a - 1, b - 1);
  }
}

// Final IDs: joined sets are ranked by their earliest-started part, then single rows
// follow in input order. The ID store serves as the per-set label table on the way.
void number_rows(const WorkingState& w, int32_t N, int32_t sets, int32_t MaxConID) {
  const uint32_t base = static_cast<uint32_t>(MaxConID) + 1u;
  for (int32_t s = 0; s < sets; ++s) w.ID[s] = 0;
  uint32_t labels = 0;
  for (int32_t s = 0; s < sets; ++s) {
    const int32_t r = find_root(w.set_parent, s);
    if (w.ID[r] == 0) w.ID[r] = ++labels;
  }
  // Every set now points straight at its root, so each entry can take its label.
  for (int32_t s = 0; s < sets; ++s) {
    const int32_t r = w.set_parent[s] < 0 ? s : w.set_parent[s];
    w.set_parent[s] = static_cast<int32_t>(w.ID[r] - 1);
  }
  uint32_t next_single = base + labels;
  for (int32_t k = 0; k < N; ++k) {
    const int32_t s = w.set_of[k];
    w.ID[k] = s ? base + static_cast<uint32_t>(w.set_parent[s - 1]) : next_single++;
  }
}

// The first row j > i that row i merges into, or -1: the scan stops at the first row
// past the window end, skips rows of i's frame, and takes the first row passing the box,
// distance and same-emitter tests. Fills m and sm with the merged position when found.
int32_t find_partner(const WorkingState& w, int32_t N, int32_t D, int32_t i, float LOS, float MaxDistance,
                     int32_t MaxFrameGap, float* m, float* sm) {
  const int32_t fi = as_signed(w.frame[i]);
  // 64-bit, so MaxFrameGap = 2147483647 reaches every later frame instead of wrapping.
  const int64_t window_end = static_cast<int64_t>(fi) + MaxFrameGap;
  if (window_end < INT32_MIN) return -1;  // every frame lies past it
  const int32_t end = window_end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(window_end);
  float xi[3], sei[3];
  for (int32_t d = 0; d < D; ++d) {
    xi[d] = w.x[i + d * N];
    sei[d] = w.se[i + d * N];
  }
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
      // Comparisons that hold reject; NaN makes none of them hold, so it never rejects.
      float diff[3];
      bool far = false;
      for (int32_t d = 0; d < D && !far; ++d) {
        diff[d] = w.x[j + d * N] - xi[d];
        far = fabsf(diff[d]) > MaxDistance;
      }
      if (far) continue;
      float s = 0.0f;
      for (int32_t d = 0; d < D; ++d) s = s + diff[d] * diff[d];
      if (too_far(s, MaxDistance)) continue;
      float xj[3], sej[3];
      for (int32_t d = 0; d < D; ++d) {
        xj[d] = w.x[j + d * N];
        sej[d] = w.se[j + d * N];
      }
      if (LOS > pvalue(xi, sei, xj, sej, D, m, sm)) continue;
      return j;
    }
  }
  return -1;
}

}  // namespace

int32_t link_frames(const WorkingState& w, int32_t N, int32_t D, int32_t A, int32_t B, float LOS,
                    float MaxDistance, int32_t MaxFrameGap, int32_t MaxConID) {
  int32_t merges = 0, sets = 0;
  for (int32_t i = 0; i + 1 < N; ++i) {
    float m[3], sm[3];
    const int32_t j = find_partner(w, N, D, i, LOS, MaxDistance, MaxFrameGap, m, sm);
    if (j < 0) continue;
    merge_rows(w, N, D, A, B, i, j, m, sm, sets);
    ++merges;
  }
  number_rows(w, N, sets, MaxConID);
  return merges;
}

void collect_sets(const WorkingState& w, int32_t N, int32_t D, int32_t A, int32_t B, int32_t M,
                  const SetRows& out) {
  int32_t r = 0;
  for (int32_t k = 0; k < N && r < M; ++k) {
    if (w.NumConnected[k] == 0) continue;
    for (int32_t d = 0; d < D; ++d) {
      if (out.Coord_out) out.Coord_out[r + d * M] = w.x[k + d * N];
      if (out.Coord_SE_out) out.Coord_SE_out[r + d * M] = w.se[k + d * N];
    }
    for (int32_t q = 0; q < A; ++q) {
      if (out.P_Ave_out) out.P_Ave_out[r + q * M] = w.ave[k + q * N];
      if (out.P_Ave_SE_out) out.P_Ave_SE_out[r + q * M] = w.avese[k + q * N];
    }
    for (int32_t q = 0; q < B; ++q)
      if (out.P_Add_out) out.P_Add_out[r + q * M] = w.add[k + q * N];
    if (out.NumConnected_out) out.NumConnected_out[r] = w.NumConnected[k];
    if (out.FrameNum_out) out.FrameNum_out[r] = w.frame[k];
    if (out.ConID_out) out.ConID_out[r] = w.ID[k];
    ++r;
  }
}

}  // namespace locmex
