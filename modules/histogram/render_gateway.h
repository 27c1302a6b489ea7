// Gateway pieces shared by the renderers: the checks of the arrays they read, and the
// scratch of a counting job from the host.
#ifndef LOCMEX_RENDER_GATEWAY_H
#define LOCMEX_RENDER_GATEWAY_H

#include <cstdio>

#include "histogram.h"
#include "mex_host.h"
#include "output_pages.h"

namespace locmex {

// The identifiers pix_bin and stamp_map share.
constexpr char kIdPrecision[] = "pixbin:WrongPrecision";
constexpr char kIdRange[] = "pixbin:InputOutofRange";
constexpr char kIdSize[] = "pixbin:WrongSize";
constexpr char kIdType[] = "pixbin:WrongType";

// An array whose first N values a renderer reads in place must be dense, real and hold N
// values; the texts name it, and name the array whose rows give N ("it" for itself).
inline void require_plain_values(const mxArray* a, const char* name, const char* counted, uint64_t N,
                                 const char* id_size, const char* id_type) {
  char text[160];
  if (mxIsSparse(a)) {
    std::snprintf(text, sizeof text, "%s must be a dense (not sparse) array.\n", name);
    fail(id_size, text);
  }
  if (mxIsComplex(a)) {
    std::snprintf(text, sizeof text, "%s must be a real (not complex) array.\n", name);
    fail(id_type, text);
  }
  if (static_cast<uint64_t>(mxGetNumberOfElements(a)) < N) {
    std::snprintf(text, sizeof text, "%s must hold at least as many values as %s has rows.\n", name, counted);
    fail(id_size, text);
  }
}

// The array whose rows give N must not be a row: N would be 1 and the other values
// silently dropped. One row and a single value is one localisation.
inline void require_not_row(const mxArray* a, const char* name, const char* id) {
  const mwSize* dims = mxGetDimensions(a);
  if (dims[0] != 1 || mxGetNumberOfElements(a) <= 1) return;
  char size[96] = "";  // digits and " x " only: the finished text holds no '%'
  const mwSize ndim = mxGetNumberOfDimensions(a);
  int at = 0;
  for (mwSize d = 0; d < ndim && at < 64; ++d)
    at += std::snprintf(size + at, sizeof size - static_cast<size_t>(at), d ? " x %llu" : "%llu",
                        static_cast<unsigned long long>(dims[d]));
  char text[160];
  std::snprintf(text, sizeof text, "%s must be a column (N x 1), not %s: pass %s(:).\n", name, size, name);
  fail(id, text);
}

// The one block of scratch a counting job's plan asks for, zero-filled; null when it asks
// for none. Released with mxFree. A large block is hinted for huge pages as the outputs
// are: faulting in 16 MiB of fresh 4 KiB pages took 9 ms, of 2 MiB pages 0.5 ms.
inline void* job_scratch(const RenderScratch& plan) {
  if (!plan.bytes) return nullptr;
  void* scratch = mxCalloc(plan.bytes, 1);
  prefer_huge_pages(scratch, plan.bytes);
  return scratch;
}

}  // namespace locmex

#endif
