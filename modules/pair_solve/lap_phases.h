// What the solver's phases share: the working memory of the shortest-path searches and
// the rows' lists, carved from the caller's one block (lap.cpp), and the phases
// themselves, in the order lap runs them.
#ifndef LOCMEX_LAP_PHASES_H
#define LOCMEX_LAP_PHASES_H

#include <cstdint>

namespace locmex {
namespace lap_phases {

struct Column {
  double v;       // price
  double dist;    // tentative distance in the current search, BIG when not reached
  int32_t begin;  // entries of the holding row: begin .. end-1
  int32_t end;
  int32_t held;  // position of the holding row's entry in this column; -1: unassigned
  uint32_t state;
};

// How a column was last reached: through the row holding column `via` (0: from the
// search's own row), by entry `entry` of that row.
struct Reach {
  int32_t via;
  int32_t entry;
};

struct HeapItem {
  double d;
  int32_t j;
};

// Working arrays of the shortest-path searches, indexed by column 1..n unless noted.
struct Search {
  Column* col;
  Reach* pred;
  int32_t* col_list;  // ready list at 1..ready, scanned columns downward from n
  double* list_dist;  // distance of the column at each position of col_list
  HeapItem* heap;     // reached unscanned columns, min-heap on (d, j), from 0
  int32_t* heap_pos;  // position in heap, or -1
  int32_t* hits;      // entries of the row being scanned that lower a distance
  int32_t* pending;   // columns whose distance fell since the heap was last brought up to date
  // Reached columns above bound wait on the parked list instead of the heap: most never
  // come near the minimum before their search ends. Every column in the heap lies at or
  // below bound, every parked one above it, so the heap's top is the smallest of all.
  int32_t* parked;
  double bound;
  int32_t parked_count;
  int32_t heap_size;
  int32_t pending_count;
  int32_t ready;  // where the search left col_list: 1..ready and high+1..n
  int32_t high;
  // Scans so far in distance levels that ended their search, and in levels that did
  // not: which of the two dominates decides whether a level defers (see scan_row).
  int64_t ending_scans;
  int64_t passing_scans;
  // scale[j], by column: the largest magnitude among the sums that formed price j (0
  // for a price that is a cost), so that the final check judges each entry by the
  // rounding its own sums can hold. The steps before the searches keep it always (a few
  // operations per price written); the searches only where the row reduction took a
  // near tie, the one case the check runs, with met, the largest magnitude the current
  // search has met.
  double* scale;
  double met;
};

// Per-row arrays, indexed by row 1..n.
struct Rows {
  int32_t* free_rows;  // unassigned rows at 1..count
  int32_t* entry;      // position of the entry by which row i holds column x[i]
};

inline double larger(double a, double b) { return a < b ? b : a; }

inline double larger(double a, double b, double c) { return larger(larger(a, b), c); }

// lap_init.cpp: the initialisation, which assigns most rows cheaply.

// Column reduction. Every column's price becomes its smallest cost and y[j] the first row that
// attains it; a row winning several columns keeps the highest, marked negative.
void column_reduction(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y,
                      double* u, double* v, double* scale);

// Reduction transfer. Rows that won one column pass its slack to the price; rows that won none are
// listed in free_rows[1..count]. Returns count. row_entry[i] becomes the position of the
// entry of every assigned row i in its column, here and wherever x[i] changes.
int32_t reduction_transfer(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, double* u,
                           double* v, int32_t* free_rows, int32_t* row_entry, double* scale);

// Augmenting row reduction, one pass: each listed row takes its best column; the new list of unassigned
// rows is built in place over the old one (writes never overtake reads). Returns its length.
// *near_tie becomes true when a row takes its second column over a first one cheaper by
// at most TIE_EPS: the one step that can leave a reduced cost below zero by more than
// rounding.
int32_t augmenting_row_reduction(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x,
                                 int32_t* y, double* u, double* v, int32_t* free_rows, int32_t* row_entry,
                                 double* scale, int32_t f0, bool* near_tie);

// lap_search.cpp: shortest augmenting paths for the rows r.free_rows[1..count], in order.
// Returns false when a search finds no path. Tracked, every price a search changes takes
// the largest magnitude of its sums into s.scale.
bool shortest_paths(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y,
                    double* v, int32_t count, const Rows& r, Search& s, bool track);

// lap_duals.cpp: row duals from the final prices, and the total cost in row order.
double duals(int32_t n, const double* cc, const int32_t* x, const int32_t* row_entry, double* u, const double* v);

}  // namespace lap_phases
}  // namespace locmex

#endif
