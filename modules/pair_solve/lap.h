// Sparse linear assignment: the shortest augmenting path method of R. Jonker and
// A. Volgenant, "A shortest augmenting path algorithm for dense and sparse linear
// assignment problems", Computing 38 (1987) 325-340, in its sparse form.
//
// Problem layout (rows and columns 1..n; index 0 of every per-row/per-column array is
// a placeholder that is neither read nor written):
//   first[1..n+1]  row i's entries sit at 0-based positions first[i] .. first[i+1]-1
//   kk[t], cc[t]   column number (1..n) and cost of the entry at position t
// A row lists each column at most once. Within a row, the storage order of the entries
// decides ties.
#ifndef LOCMEX_LAP_H
#define LOCMEX_LAP_H

#include <cstddef>
#include <cstdint>

namespace locmex {

// The largest finite double, used as infinity: start of every running minimum, initial
// price and initial distance. Being finite, it rounds like any double.
constexpr double BIG = 1.7976931348623157e308;
// Two best reduced costs of a row closer than this count as tied in the row reduction.
constexpr double TIE_EPS = 0x1p-23;
// The largest cost magnitude accepted. Prices and distances are sums of at most 4n + 2
// costs, so with n < 2^31 every sum of n + 1 costs and duals stays below 2^962: none
// overflows, and BIG plus or minus any of them still rounds to BIG.
constexpr double MAX_COST = 1e270;
// A reduced cost r = (cc - v) - u below minus CHECK_ROUNDING times the magnitudes of
// the sums that formed it is more than rounding: those of its entry (cc - v), of its
// row's dual (u, cc - v of the row's own entry) and of r, and the largest magnitudes
// among the sums that formed the two prices (their scales, see lap). Rounding leaves a
// few units of 2^-53 of that; 2^-48 is 32.
constexpr double CHECK_ROUNDING = 0x1p-48;
// Rounds of check and repair after a near tie; one has always sufficed so far.
constexpr int32_t kRepairRounds = 4;

enum class LapStatus {
  ok,
  // A search reached no unassigned column below BIG: the entries hold no complete
  // assignment. x, y, u and v then hold partial working values.
  no_complete_assignment,
};

// Bytes of working memory lap needs for n rows (n >= 0); one block per call.
size_t lap_scratch_bytes(int32_t n);

// What a solve found beyond its answer.
struct LapReport {
  // The row reduction took a near tie: a row took its second column over a first one
  // cheaper by at most TIE_EPS. Only then can a reduced cost fall below zero by more
  // than rounding, and only then is the final check run.
  bool near_tie;
  int32_t rounds;    // rounds of the check that found rows to free
  int32_t repaired;  // rows freed, over all rounds
  // With a near tie, the scale of every price (index 1..n) the check judged by, in the
  // scratch: valid while it is. Null otherwise.
  const double* scale;
};

// Solves the problem. x, y, u, v have n+1 elements, all outputs.
// scratch holds lap_scratch_bytes(n) bytes, aligned for a double. On ok, x is a
// permutation of 1..n, y its inverse, u[i] + v[x[i]] the cost of row i's entry in
// column x[i], every u and v finite (settle_sentinel_duals), and *total the sum of those
// costs in row order. n <= 0: nothing is written, *total = 0. The problem must pass
// check_problem; a problem that has no complete assignment ends in
// no_complete_assignment, never a hang.
// Where the row reduction took a near tie, every entry's reduced cost is checked after
// the method's last step (rows_off_minimum, with the scale of each price), and the rows
// below their bound are freed and assigned again by the exact search, so the answer is
// optimal and u, v feasible. Otherwise, and where the check finds nothing, the results
// are the method's own, bit for bit (the sentinel duals settled).
LapStatus lap(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, int32_t* x, int32_t* y, double* u,
              double* v, void* scratch, double* total, LapReport* report = nullptr);

// Rows with an entry whose reduced cost (cc[t] - v[kk[t]]) - u[i] lies below zero by
// more than rounding (CHECK_ROUNDING; scale, when given, holds each price's scale,
// otherwise 0), in increasing order into rows[1..], when rows is given. Returns their
// number; 0 for n <= 0. One pass over the entries, two at a time (lap_simd.h).
int32_t rows_off_minimum(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, const int32_t* x,
                         const double* u, const double* v, const double* scale, int32_t* rows);

// A row whose only entry wins its column, or whose other entries all lie in such
// columns, carries BIG into that column's price and its own dual (v = -BIG, u = BIG).
// Gives each such column the largest price that keeps every reduced cost in it at least
// zero, the smallest cc - u over its other entries (columns settled after the rows they
// wait for), or, with no other entry, its own cost; the holding row's u then follows as
// cc - v. Every other dual is left as it is. scale, when given, holds the prices'
// scales (see rows_off_minimum) and receives those of the settled ones. waiting and
// queue have n+1 elements of working memory. Returns the number of columns settled; 0
// for n <= 0.
int32_t settle_sentinel_duals(int32_t n, const double* cc, const int32_t* kk, const int32_t* first, const int32_t* x,
                              const int32_t* y, double* u, double* v, double* scale, int32_t* waiting, int32_t* queue);

// What check_problem finds first, in this order of checks.
enum class ProblemFault {
  none,
  first_too_short,   // fewer than n+2 elements
  first_below_zero,  // first[1] < 0
  first_decreasing,  // first[i+1] < first[i] for some i in 1..n
  cc_too_short,      // fewer than first[n+1] elements
  kk_too_short,
  column_out_of_range,  // a used entry's column outside 1..n (rows in order, entries in storage order)
  cost_not_finite,      // a used entry's cost NaN or infinite (same pass, same entry)
  cost_too_large,       // a used entry's cost above MAX_COST in magnitude (same pass, same entry)
  duplicate_entry,      // a used entry's column listed before in its row (same pass, same entry)
  empty_row,            // same pass: a row with no entries
  empty_column,         // after the pass: a column that no entry names
};

// Where check_problem found a duplicate_entry: the row (1..n) and the column it lists
// again. Left unchanged for every other result.
struct EntryPlace {
  int32_t row;
  int32_t col;
};

// The checks of the offsets and array lengths alone (the first five faults): they need
// no working memory, so a caller can run them before it allocates any.
ProblemFault check_offsets(int32_t n, size_t cc_count, size_t kk_count, const int32_t* first, size_t first_count);

// Validates what the solver relies on, in one pass over the used entries. counts are
// element counts of the arrays; mark has n+1 elements of working memory. For n <= 0
// nothing is read and the result is none.
ProblemFault check_problem(int32_t n, const double* cc, size_t cc_count, const int32_t* kk, size_t kk_count,
                           const int32_t* first, size_t first_count, int32_t* mark, EntryPlace* duplicate);

}  // namespace locmex

#endif
