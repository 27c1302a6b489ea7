// The reference solver of the tests and benchmarks; no module ships it.
#ifndef LOCMEX_TEST_LAP_LITERAL_H
#define LOCMEX_TEST_LAP_LITERAL_H

#include "lap.h"

namespace locmex {

// The method of lap in its plain form, phase by phase, with a full reset and a linear
// scan over all columns for every distance level: quadratic on large problems. Kept as
// the reference the fast form must match bit for bit. Allocates its own working memory.
LapStatus lap_literal(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y,
                      double* u, double* v, double* total);

}  // namespace locmex

#endif
