// The solver's driver and the carving of its working memory; the phases live in
// lap_init.cpp, lap_search.cpp and lap_duals.cpp.
#include "lap.h"
#include "lap_phases.h"

namespace locmex {
namespace lap_phases {
namespace {

size_t round_up(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

// The carved layout; also computes the size when base is null.
size_t carve(int32_t n, unsigned char* base, Search* s, Rows* r) {
  const size_t m = static_cast<size_t>(n) + 2;
  size_t at = 0;
  auto take = [&](size_t bytes) {
    unsigned char* p = base ? base + at : nullptr;
    at += round_up(bytes);
    return p;
  };
  unsigned char* col = take(m * sizeof(Column));
  unsigned char* pred = take(m * sizeof(Reach));
  unsigned char* heap = take(m * sizeof(HeapItem));
  unsigned char* col_list = take(m * sizeof(int32_t));
  unsigned char* list_dist = take(m * sizeof(double));
  unsigned char* heap_pos = take(m * sizeof(int32_t));
  unsigned char* pending = take(m * sizeof(int32_t));
  unsigned char* hits = take(m * sizeof(int32_t));
  unsigned char* parked = take(m * sizeof(int32_t));
  unsigned char* free_rows = take(m * sizeof(int32_t));
  unsigned char* entry = take(m * sizeof(int32_t));
  unsigned char* scale = take(m * sizeof(double));
  if (base) {
    s->col = reinterpret_cast<Column*>(col);
    s->pred = reinterpret_cast<Reach*>(pred);
    s->heap = reinterpret_cast<HeapItem*>(heap);
    s->col_list = reinterpret_cast<int32_t*>(col_list);
    s->list_dist = reinterpret_cast<double*>(list_dist);
    s->heap_pos = reinterpret_cast<int32_t*>(heap_pos);
    s->pending = reinterpret_cast<int32_t*>(pending);
    s->hits = reinterpret_cast<int32_t*>(hits);
    s->parked = reinterpret_cast<int32_t*>(parked);
    s->heap_size = s->pending_count = s->parked_count = 0;
    s->ending_scans = s->passing_scans = 0;
    r->free_rows = reinterpret_cast<int32_t*>(free_rows);
    r->entry = reinterpret_cast<int32_t*>(entry);
    s->scale = reinterpret_cast<double*>(scale);
    s->met = 0.0;
  }
  return at;
}

}  // namespace
}  // namespace lap_phases

using namespace lap_phases;

size_t lap_scratch_bytes(int32_t n) { return carve(n < 0 ? 0 : n, nullptr, nullptr, nullptr); }

LapStatus lap(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y, double* u,
              double* v, void* scratch, double* total, LapReport* report) {
  *total = 0.0;
  LapReport own{};
  LapReport& rep = report ? *report : own;
  rep = LapReport{};
  if (n <= 0) return LapStatus::ok;
  Search s{};
  Rows r{};
  carve(n, static_cast<unsigned char*>(scratch), &s, &r);

  column_reduction(n, cc, kk, first, x, y, u, v, s.scale);
  int32_t count = reduction_transfer(n, cc, kk, first, x, u, v, r.free_rows, r.entry, s.scale);
  for (int pass = 0; pass < 2; ++pass)
    count = augmenting_row_reduction(n, cc, kk, first, x, y, u, v, r.free_rows, r.entry, s.scale, count, &rep.near_tie);
  const bool complete = shortest_paths(n, cc, kk, first, x, y, v, count, r, s, rep.near_tie);
  if (!complete) return LapStatus::no_complete_assignment;
  *total = duals(n, cc, x, r.entry, u, v);
  if (rep.near_tie) rep.scale = s.scale;

  // A near tie can leave a row off its cheapest column, and the searches after it then
  // others. Freed, every row still assigned is at its minimum, as the exact search
  // requires; a round seldom leaves anything for the next.
  while (rep.near_tie && rep.rounds < kRepairRounds) {
    count = rows_off_minimum(n, cc, kk, first, x, u, v, s.scale, r.free_rows);
    if (count == 0) break;
    ++rep.rounds;
    rep.repaired += count;
    for (int32_t f = 1; f <= count; ++f) {
      const int32_t i = r.free_rows[f];
      y[x[i]] = 0;
      x[i] = 0;
    }
    if (!shortest_paths(n, cc, kk, first, x, y, v, count, r, s, true)) return LapStatus::no_complete_assignment;
    *total = duals(n, cc, x, r.entry, u, v);
  }
  settle_sentinel_duals(n, cc, kk, first, x, y, u, v, s.scale, s.heap_pos, r.free_rows);
  return LapStatus::ok;
}

}  // namespace locmex
