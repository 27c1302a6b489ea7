// The linking pass: a greedy forward pass in input order that merges each localisation
// into the first later one in its frame window passing the box, distance and
// same-emitter tests, and numbers the connected sets. Plain functions over the
// gateway's working arrays; nothing here allocates or calls the host.
#ifndef LOCMEX_TRAIL_FUSE_LINKING_H
#define LOCMEX_TRAIL_FUSE_LINKING_H

#include <cstdint>

namespace locmex {

// The working state of one call, owned by the caller. Arrays are column-major with N
// rows: element (k, d) is at k + d * N.
struct WorkingState {
  float* x;                 // N x D positions
  float* se;                // N x D their standard errors (sigmas)
  float* ave;               // N x A averaged parameters; null when A is 0
  float* avese;             // N x A their standard errors
  float* add;               // N x B added parameters
  uint32_t* NumConnected;   // N counts, 1 on entry
  const uint32_t* frame;    // N frame numbers, read only
  uint32_t* ID;             // N connection IDs, written at the end of the pass
  int32_t* set_of;          // N zeros on entry: 1 + the set a row was put in, 0 for none
  int32_t* set_parent;      // N entries: union-find over sets, in the order they start
};

// Links rows 0..N-1 in place and gives every row its connection ID; returns the number
// of merges. 0 <= D <= 3; A, B >= 0; N * D, N * A and N * B fit in int32.
// Sets carry MaxConID + 1, + 2, ... (wrapping as uint32) in the order they were started,
// a set joined to an earlier one taking the earlier one's place; single rows follow in
// input order. So IDs are contiguous and distinct sets never share one.
int32_t link_frames(const WorkingState& w, int32_t N, int32_t D, int32_t A, int32_t B, float LOS,
                    float MaxDistance, int32_t MaxFrameGap, int32_t MaxConID);

// Where the rows that survive the pass go; any pointer may be null when that output is
// not wanted. Each holds M rows, column-major.
struct SetRows {
  float* Coord_out;            // M x D
  float* Coord_SE_out;         // M x D
  uint32_t* NumConnected_out;  // M
  uint32_t* FrameNum_out;      // M
  float* P_Ave_out;            // M x A
  float* P_Ave_SE_out;         // M x A
  float* P_Add_out;            // M x B
  uint32_t* ConID_out;         // M
};

// Copies every row with a non-zero NumConnected, in input order, into the next output
// row. M is N minus the merges link_frames made.
void collect_sets(const WorkingState& w, int32_t N, int32_t D, int32_t A, int32_t B, int32_t M,
                  const SetRows& out);

}  // namespace locmex

#endif
