// What the gateway refuses in the inputs' values, found before anything is allocated:
// frames out of order, which the linking pass's windows cannot follow, and standard
// errors of averaged parameters that would make every weighted mean they enter NaN.
// Plain scans over the inputs; the gateway words the errors.
#ifndef LOCMEX_TRAIL_FUSE_VALUE_CHECKS_H
#define LOCMEX_TRAIL_FUSE_VALUE_CHECKS_H

#include <cstdint>

namespace locmex {

// The first row whose frame is below the frame of the row before it, frames compared as
// signed 32-bit numbers as the pass compares them; -1 when the frames never decrease.
int32_t first_frame_out_of_order(const uint32_t* frame, int32_t N);

// The smallest magnitude, as a bit pattern, whose 1 / (v * v) is finite in single
// precision.
extern const uint32_t kLeastUsableAveErrorBits;

// Why a standard error of an averaged parameter cannot be used.
enum class AveErrorFault { none, zero, not_a_number, infinite, minus_infinite, too_small };

// The first element, in column order, of the N x A standard errors avese that is zero,
// not finite, or so small that 1 / avese^2 overflows single precision, on a row whose D
// coordinates x (N x D) are all finite; row and column count from 0. A row with a
// coordinate that is not finite never merges, so its parameters are never averaged.
AveErrorFault first_unusable_ave_error(const float* avese, const float* x, int32_t N, int32_t D, int32_t A,
                                       int32_t& row, int32_t& column);

}  // namespace locmex

#endif
