// [x, y, u, v] = pair_solve(n, unused, cc, kk, first): minimum-cost assignment of n rows
// to n columns over the entries of a compressed-row cost structure. Element 1 of every
// output is a placeholder; element i+1 belongs to row (x, u) or column (y, v) i.
#include <cstdio>
#include <cstdlib>

#include "lap.h"
#include "mex_host.h"

namespace {

enum { IN_n, IN_unused, IN_cc, IN_kk, IN_first, IN_COUNT };
enum { OUT_x, OUT_y, OUT_u, OUT_v, OUT_COUNT };

// n + 2 offsets must fit the 32-bit positions of first.
constexpr int32_t kMaxN = 2147483645;

// Class, then storage, then complexity: one error for all three.
void require_dense_real_of(const mxArray* a, mxClassID cls, const char* id, const char* text) {
  if (mxGetClassID(a) != cls) locmex::fail(id, text);
  locmex::require_dense(a, id, text);
  locmex::require_real(a, id, text);
}

const char kWrongClass[] = "pairsolve:WrongClass";

struct FaultText {
  locmex::ProblemFault fault;
  const char* id;
  const char* text;
};

const FaultText kFaultTexts[] = {
    {locmex::ProblemFault::first_too_short, "pairsolve:WrongSize", "first must hold at least n+2 elements."},
    {locmex::ProblemFault::first_below_zero, "pairsolve:InvalidOffsets", "first(2) must not be negative."},
    {locmex::ProblemFault::first_decreasing, "pairsolve:InvalidOffsets", "first(2:n+2) must not decrease."},
    {locmex::ProblemFault::cc_too_short, "pairsolve:WrongSize", "cc must hold at least first(n+2) elements."},
    {locmex::ProblemFault::kk_too_short, "pairsolve:WrongSize", "kk must hold at least first(n+2) elements."},
    {locmex::ProblemFault::column_out_of_range, "pairsolve:InvalidColumn",
     "Every column number in kk must lie in 1..n."},
    {locmex::ProblemFault::cost_not_finite, "pairsolve:InvalidCost", "Every cost in cc must be finite."},
    {locmex::ProblemFault::cost_too_large, "pairsolve:InvalidCost",
     "Every cost in cc must be at most 1e270 in magnitude."},
    {locmex::ProblemFault::empty_row, "pairsolve:EmptyRow", "Every row must have at least one entry."},
    {locmex::ProblemFault::empty_column, "pairsolve:EmptyColumn", "Every column must have at least one entry."},
};

[[noreturn]] void fail_on(locmex::ProblemFault fault) {
  for (const FaultText& f : kFaultTexts)
    if (f.fault == fault) locmex::fail(f.id, f.text);
  locmex::fail("pairsolve:InvalidProblem", "The problem is not valid.");
}

// Compressed rows joined from candidate lists often repeat a column, and no convention
// on what that means (sum, cheapest, first) is safe to guess, so the row is named.
[[noreturn]] void fail_on_duplicate(locmex::EntryPlace at) {
  char text[96];  // digits only go in: the finished text holds no '%'
  std::snprintf(text, sizeof text, "Row %d lists column %d more than once.", static_cast<int>(at.row),
                static_cast<int>(at.col));
  locmex::fail("pairsolve:DuplicateEntry", text);
}

// Destroys the outputs made so far, so that an error leaves nothing behind.
void drop_outputs(mxArray* plhs[]) {
  for (int k = 0; k < OUT_COUNT; ++k) {
    mxDestroyArray(plhs[k]);
    plhs[k] = nullptr;
  }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace locmex;
  if (nrhs != IN_COUNT) fail(nullptr, "Error: five input arguments are required.");
  if (nlhs != OUT_COUNT) fail(nullptr, "Error: four output arguments are required.");

  // The second input only has to be present; its data are never touched.
  const char n_class[] = "n must be a real dense double array with at least one element.";
  require_scalar(prhs[IN_n], "n", kWrongClass, n_class);  // text is named as such
  require_dense_real_of(prhs[IN_n], mxDOUBLE_CLASS, kWrongClass, n_class);
  require_values(prhs[IN_n], 1, kWrongClass, n_class);
  const int32_t n = read_int32(prhs[IN_n], "n", kWrongClass, n_class);  // NaN and infinities give a negative n
  if (n < 0 || n > kMaxN) fail("pairsolve:InvalidSize", "n must be finite and from 0 to 2147483645.");
  require_dense_real_of(prhs[IN_cc], mxDOUBLE_CLASS, kWrongClass, "cc must be a real dense double array.");
  require_dense_real_of(prhs[IN_kk], mxINT32_CLASS, kWrongClass, "kk must be a dense int32 array.");
  require_dense_real_of(prhs[IN_first], mxINT32_CLASS, kWrongClass, "first must be a dense int32 array.");

  const auto* cc = static_cast<const double*>(mxGetData(prhs[IN_cc]));
  const auto* kk = static_cast<const int32_t*>(mxGetData(prhs[IN_kk]));
  const auto* first = static_cast<const int32_t*>(mxGetData(prhs[IN_first]));
  if (n > 0) {
    const size_t cc_count = mxGetNumberOfElements(prhs[IN_cc]);
    const size_t kk_count = mxGetNumberOfElements(prhs[IN_kk]);
    const size_t first_count = mxGetNumberOfElements(prhs[IN_first]);
    // A huge n with a short first is refused before any working memory is taken.
    const ProblemFault offsets = check_offsets(n, cc_count, kk_count, first, first_count);
    if (offsets != ProblemFault::none) fail_on(offsets);
    auto* mark = host_scratch<int32_t>(static_cast<size_t>(n) + 1);
    EntryPlace duplicate{0, 0};
    const ProblemFault fault = check_problem(n, cc, cc_count, kk, kk_count, first, first_count, mark, &duplicate);
    mxFree(mark);
    if (fault == ProblemFault::duplicate_entry) fail_on_duplicate(duplicate);
    if (fault != ProblemFault::none) fail_on(fault);
  }

  const mwSize m = static_cast<mwSize>(n) + 1;
  plhs[OUT_x] = mxCreateNumericMatrix(m, 1, mxINT32_CLASS, mxREAL);
  plhs[OUT_y] = mxCreateNumericMatrix(m, 1, mxINT32_CLASS, mxREAL);
  plhs[OUT_u] = mxCreateNumericMatrix(m, 1, mxDOUBLE_CLASS, mxREAL);
  plhs[OUT_v] = mxCreateNumericMatrix(m, 1, mxDOUBLE_CLASS, mxREAL);
  auto* x = static_cast<int32_t*>(mxGetData(plhs[OUT_x]));
  auto* y = static_cast<int32_t*>(mxGetData(plhs[OUT_y]));
  auto* u = static_cast<double*>(mxGetData(plhs[OUT_u]));
  auto* v = static_cast<double*>(mxGetData(plhs[OUT_v]));

  // The C allocator, aligned for any scalar: nothing of the C++ runtime is needed.
  void* scratch = std::malloc(lap_scratch_bytes(n));
  if (!scratch) {
    drop_outputs(plhs);
    fail("pairsolve:OutOfMemory", "Out of memory for the solver's working arrays.");
  }
  double total = 0.0;
  const LapStatus status = lap(n, cc, kk, first, x, y, u, v, scratch, &total);
  std::free(scratch);
  if (status != LapStatus::ok) {
    drop_outputs(plhs);
    fail("pairsolve:Infeasible", "No complete assignment exists over the given entries.");
  }
}
