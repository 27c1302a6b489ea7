#include "histogram.h"

namespace locmex {

void bin_points_2d(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY,
                   uint16_t* counts) {
  for (int32_t i = 0; i < N; ++i) {
    const int32_t row = bin_coordinate(X[i], sizeX);
    const int32_t col = bin_coordinate(Y[i], sizeY);
    ++counts[row + sizeX * col];
  }
}

int32_t count_levels(const uint16_t* counts, int32_t cells, int32_t* histogram) {
  for (int32_t p = 0; p < cells; ++p) ++histogram[counts[p]];
  histogram[0] = 0;  // zero cells are not levels
  int32_t top = kLevelHistogramSize - 1;
  while (top > 0 && histogram[top] == 0) --top;
  return top;
}

void equalise_counts(uint16_t* counts, float* levels, int32_t cells, int32_t N, int32_t* histogram,
                     int32_t top, float* cumulative) {
  cumulative[0] = 0.0f;
  for (int32_t i = 1; i <= top; ++i) cumulative[i] = cumulative[i - 1] + static_cast<float>(histogram[i]);
  // Under the usual preconditions (no count above 1022, counts adding up to N) the
  // cumulative walk ends exactly at the largest count, so M is its cumulative value.
  const int32_t M = N > 0 ? trunc_to_int32(cumulative[top]) : 0;
  const float d = static_cast<float>(M - 1);
  // e depends on the count alone: evaluate it once per level, in the same operations.
  for (int32_t v = 1; v <= top; ++v) {
    const float e = ((cumulative[v] - 1.0f) * 1023.0f) / d;
    cumulative[v] = e;
    histogram[v] = static_cast<uint16_t>(trunc_to_int32(e));
  }
  if (top == 0) return;
  for (int32_t p = 0; p < cells; ++p) {
    const uint16_t v = counts[p];
    if (v == 0) continue;
    if (levels) levels[p] = cumulative[v];
    counts[p] = static_cast<uint16_t>(histogram[v]);
  }
}

}  // namespace locmex
