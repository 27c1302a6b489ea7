// The linking pass: a greedy forward pass in input order that merges each localisation
// into the first later one in its frame window passing the box, distance and
// same-emitter tests, and numbers the connected sets. Plain functions over the
// gateway's working arrays; nothing here allocates or calls the host.
#ifndef LOCMEX_TRAIL_FUSE_LINKING_H
#define LOCMEX_TRAIL_FUSE_LINKING_H

#include <cstddef>
#include <cstdint>

namespace locmex {

// The working state of one call, owned by the caller. Arrays are column-major with N
// rows: element (k, d) is at k + d * N. N * D, N * A and N * B fit in int32. The inputs
// are only read: the pass keeps the positions of the rows it is working on in scratch,
// and records in the ID store where each row went; collect_sets then combines the
// parameters in the pass's order from that record and numbers the sets.
struct WorkingState {
  int32_t N = 0;                    // localisations
  int32_t D = 0;                    // coordinate axes, 0..3
  int32_t A = 0;                    // averaged-parameter columns
  int32_t B = 0;                    // added-parameter columns
  const float* x = nullptr;         // N x D positions, read only
  const float* se = nullptr;        // N x D their standard errors (sigmas), read only
  const float* ave = nullptr;       // N x A averaged parameters, read only; null when A is 0
  const float* avese = nullptr;     // N x A their standard errors
  const float* add = nullptr;       // N x B added parameters, read only
  const uint32_t* frame = nullptr;  // N frame numbers, read only
  uint32_t* ID = nullptr;           // N words, zero on entry: the merge record, then the IDs
  int32_t* scratch = nullptr;       // link_scratch_words(N, D) words, any content
};

// Scratch the pass and collect_sets take: O(N * (D + 1)) words.
size_t link_scratch_words(int32_t N, int32_t D);

// The scratch begins with the kept rows' positions, which the pass leaves for
// collect_sets: 2 * D columns of N floats, the D coordinates and then their D standard
// errors, the value of column c for the o-th kept row at o + c * N. These are the first
// kept_position_words(N, D) words; the pass's index follows them, and collect_sets uses
// collect_scratch_words(N) words there once the pass is done.
size_t kept_position_words(int32_t N, int32_t D);
size_t collect_scratch_words(int32_t N);

// Links rows 0..N-1 and returns the number of merges. Frames must not decrease (as signed
// 32-bit numbers); the gateway refuses inputs whose frames do. Leaves in the ID store the merge
// record, 1 + the row each row was merged into or 0 for a row kept, and at the front of
// the scratch the kept rows' final positions, for collect_sets.
int32_t link_frames(const WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap);

// Where the rows that survive the pass go; any pointer may be null when that output is
// not wanted. Each holds M rows, column-major.
struct SetRows {
  float* Coord_out = nullptr;            // M x D
  float* Coord_SE_out = nullptr;         // M x D
  uint32_t* NumConnected_out = nullptr;  // M
  uint32_t* FrameNum_out = nullptr;      // M
  float* P_Ave_out = nullptr;            // M x A
  float* P_Ave_SE_out = nullptr;         // M x A
  float* P_Add_out = nullptr;            // M x B
  uint32_t* ConID_out = nullptr;         // M
};

// Fills the outputs with the rows no merge consumed, in input order: the positions the
// pass kept, the averaged and added parameters and the counts combined along the recorded
// merges exactly as the pass merged them (Weighted_ave, sums). M is N minus the merges
// link_frames made. Then gives every row its connection ID in the ID store: sets carry
// MaxConID + 1, + 2, ... (wrapping as uint32) in the order they were started, a set
// joined to an earlier one taking the earlier one's place; single rows follow in input
// order. So IDs are contiguous and distinct sets never share one.
void collect_sets(const WorkingState& w, int32_t M, int32_t MaxConID, const SetRows& out);

}  // namespace locmex

#endif
