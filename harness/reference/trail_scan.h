// trail_fuse's linking rule as the plainest loop: each row in input order looks at the
// later rows one by one and merges into the first that passes. Tests and benchmarks
// compare the module's indexed pass with it; nothing shipped links it.
#ifndef LOCMEX_HARNESS_TRAIL_SCAN_H
#define LOCMEX_HARNESS_TRAIL_SCAN_H

#include <cstdint>

#include "linking.h"

namespace locmex_reference {

// Leaves what link_frames leaves (the merge record in the ID store, the kept rows'
// positions at the front of the scratch) and returns the number of merges.
int32_t link_frames_by_scan(const locmex::WorkingState& w, float LOS, float MaxDistance, int32_t MaxFrameGap);

}  // namespace locmex_reference

#endif
