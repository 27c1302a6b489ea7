#include "histogram.h"

#include <cstring>

namespace locmex {

int64_t blocked_scratch_entries(int32_t N, int64_t cells) {
  if (cells < (int64_t(1) << 19) || N < (1 << 16)) return 0;
  const int64_t tiles = (cells + (int64_t(1) << kTileShift) - 1) >> kTileShift;
  return 2 * int64_t(N < kBlockPoints ? N : kBlockPoints) + tiles + 1;
}

namespace {

// Counts the cells index(i), i in [0, N), either directly or grouped by tile.
template <class Index>
void count_cells(int32_t N, int64_t cells, Index index, uint16_t* counts, int32_t* scratch) {
  if (!scratch) {
    for (int32_t i = 0; i < N; ++i) ++counts[index(i)];
    return;
  }
  const int32_t tiles = static_cast<int32_t>((cells + (int64_t(1) << kTileShift) - 1) >> kTileShift);
  const int32_t block = N < kBlockPoints ? N : kBlockPoints;
  int32_t* cell = scratch;
  int32_t* grouped = scratch + block;
  int32_t* next = grouped + block;
  for (int32_t base = 0; base < N; base += block) {
    const int32_t n = N - base < block ? N - base : block;
    for (int32_t t = 0; t <= tiles; ++t) next[t] = 0;
    for (int32_t k = 0; k < n; ++k) cell[k] = index(base + k);
    for (int32_t k = 0; k < n; ++k) ++next[(cell[k] >> kTileShift) + 1];
    for (int32_t t = 1; t <= tiles; ++t) next[t] += next[t - 1];
    for (int32_t k = 0; k < n; ++k) grouped[next[cell[k] >> kTileShift]++] = cell[k];
    for (int32_t k = 0; k < n; ++k) ++counts[grouped[k]];
  }
}

}  // namespace

void bin_points_2d(const float* X, const float* Y, int32_t N, int32_t sizeX, int32_t sizeY,
                   uint16_t* counts, int32_t* scratch) {
  count_cells(
      N, int64_t(sizeX) * sizeY,
      [=](int32_t i) { return bin_coordinate(X[i], sizeX) + sizeX * bin_coordinate(Y[i], sizeY); }, counts,
      scratch);
}

void bin_points_3d(const float* X, const float* Y, const float* Z, int32_t N, int32_t sizeX, int32_t sizeY,
                   int32_t sizeZ, uint16_t* counts, int32_t* scratch) {
  count_cells(
      N, int64_t(sizeX) * sizeY * sizeZ,
      [=](int32_t i) {
        return bin_coordinate(X[i], sizeX) +
               sizeX * (bin_coordinate(Y[i], sizeY) + sizeY * bin_coordinate(Z[i], sizeZ));
      },
      counts, scratch);
}

int64_t stamp_scratch_entries(int32_t N, int64_t cells) {
  if (cells < (int64_t(1) << 19) || N < (1 << 16)) return 0;
  const int64_t tiles = (cells + (int64_t(1) << kStampTileShift) - 1) >> kStampTileShift;
  return 3 * int64_t(N < kStampBlockPoints ? N : kStampBlockPoints) + tiles + 1;
}

void stamp_points(const float* Y, const float* X, const float* T, int32_t N, int32_t sizeY, int32_t sizeX,
                  float* image, int32_t* scratch) {
  // memcpy moves the bits: no float register may quieten a signalling NaN on the way.
  if (!scratch) {
    for (int32_t i = 0; i < N; ++i)
      std::memcpy(image + bin_coordinate(Y[i], sizeY) + sizeY * bin_coordinate(X[i], sizeX), T + i, 4);
    return;
  }
  // As in count_cells, but the grouping must be stable: within a tile the stores keep
  // their input order, so the last localisation in a pixel still wins. Each grouped
  // record is a pixel index and the bits of its T in 8 bytes: one stream per tile.
  const int64_t cells = int64_t(sizeY) * sizeX;
  const int32_t tiles = static_cast<int32_t>((cells + (int64_t(1) << kStampTileShift) - 1) >> kStampTileShift);
  const int32_t block = N < kStampBlockPoints ? N : kStampBlockPoints;
  int32_t* cell = scratch;
  unsigned char* grouped = reinterpret_cast<unsigned char*>(cell + block);
  int32_t* next = cell + 3 * int64_t(block);
  for (int32_t base = 0; base < N; base += block) {
    const int32_t n = N - base < block ? N - base : block;
    for (int32_t t = 0; t <= tiles; ++t) next[t] = 0;
    for (int32_t k = 0; k < n; ++k)
      cell[k] = bin_coordinate(Y[base + k], sizeY) + sizeY * bin_coordinate(X[base + k], sizeX);
    for (int32_t k = 0; k < n; ++k) ++next[(cell[k] >> kStampTileShift) + 1];
    for (int32_t t = 1; t <= tiles; ++t) next[t] += next[t - 1];
    for (int32_t k = 0; k < n; ++k) {
      unsigned char* record = grouped + 8 * int64_t(next[cell[k] >> kStampTileShift]++);
      std::memcpy(record, cell + k, 4);
      std::memcpy(record + 4, T + base + k, 4);
    }
    for (int32_t k = 0; k < n; ++k) {
      int32_t at;
      std::memcpy(&at, grouped + 8 * int64_t(k), 4);
      std::memcpy(image + at, grouped + 8 * int64_t(k) + 4, 4);
    }
  }
}

int32_t count_levels(const uint16_t* counts, int32_t cells, int32_t* histogram) {
  // Zero cells are not levels; skipping them also keeps the common case free of a
  // store-to-load chain on one counter.
  for (int32_t p = 0; p < cells; ++p)
    if (counts[p] != 0) ++histogram[counts[p]];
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
