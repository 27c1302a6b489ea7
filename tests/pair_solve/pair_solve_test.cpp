#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "case_name.h"
#include "error_table.h"
#include "float_bits.h"
#include "mex_call.h"
#include "problems.h"

using namespace locmex_test;
using embedded::values;

namespace {

const char kFiveInputs[] = "Error: five input arguments are required.";
const char kFourOutputs[] = "Error: four output arguments are required.";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One valid call: the 2 x 2 problem ((1, 2), (2, 1)) in MATLAB numbering.
struct Inputs {
  Array n = embedded::scalar(2);
  Array unused = embedded::make_char("anything");
  Array cc = double_col({1, 2, 2, 1});
  Array kk = int32_col({1, 2, 1, 2});
  Array first = int32_col({0, 0, 2, 4});
  std::vector<const mxArray*> all() const { return {n.get(), unused.get(), cc.get(), kk.get(), first.get()}; }
};

Inputs from_problem(const Problem& p) {
  Inputs in;
  in.n = embedded::scalar(p.n);
  in.cc = double_col(p.cc);
  in.kk = int32_col(p.kk);
  in.first = int32_col(p.first);
  return in;
}

void expect_outputs(const embedded::CallResult& r, const std::vector<int32_t>& x, const std::vector<int32_t>& y,
                    const std::vector<double>& u, const std::vector<double>& v) {
  ASSERT_FALSE(r.failed) << r.message;
  ASSERT_EQ(r.outputs.size(), 4u);
  const mxClassID classes[] = {mxINT32_CLASS, mxINT32_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS};
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(r.outputs[k]) << "output " << k;
    EXPECT_EQ(embedded::class_of(r.outputs[k].get()), classes[k]) << "output " << k;
    EXPECT_EQ(embedded::dims_of(r.outputs[k].get()), (std::vector<size_t>{x.size(), 1})) << "output " << k;
  }
  EXPECT_EQ(values<int32_t>(r.outputs[0].get()), x);
  EXPECT_EQ(values<int32_t>(r.outputs[1].get()), y);
  EXPECT_EQ(bits(values<double>(r.outputs[2].get())), bits(u));
  EXPECT_EQ(bits(values<double>(r.outputs[3].get())), bits(v));
}

TEST(PairSolve, InputCountIsCheckedFirstForEveryOutputCount) {
  const Inputs in;
  std::vector<const mxArray*> many = in.all();
  many.push_back(in.n.get());
  for (int nrhs : {0, 1, 4, 6}) {
    for (int nlhs = 0; nlhs <= 5; ++nlhs) {
      std::vector<const mxArray*> inputs(many.begin(), many.begin() + nrhs);
      const auto r = mex_call("pair_solve", nlhs, inputs);
      EXPECT_TRUE(r.failed) << nrhs << " inputs, " << nlhs << " outputs";
      EXPECT_EQ(r.identifier, "") << nrhs << " inputs, " << nlhs << " outputs";
      EXPECT_EQ(r.message, kFiveInputs) << nrhs << " inputs, " << nlhs << " outputs";
    }
  }
}

TEST(PairSolve, OutputCountMustBeFour) {
  Inputs in;
  in.cc = single_col({1, 2, 2, 1});  // the count comes before any input check
  for (int nlhs : {0, 1, 2, 3, 5}) {
    const auto r = mex_call("pair_solve", nlhs, in.all());
    EXPECT_TRUE(r.failed) << nlhs << " outputs";
    EXPECT_EQ(r.identifier, "") << nlhs << " outputs";
    EXPECT_EQ(r.message, kFourOutputs) << nlhs << " outputs";
  }
  EXPECT_FALSE(mex_call("pair_solve", 4, Inputs().all()).failed);
}

TEST(PairSolve, TwoByTwoInMatlabNumbering) {
  expect_outputs(mex_call("pair_solve", 4, Inputs().all()), {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 0, -1});
}

// The second input only has to be there: any class, shape or sparsity will do.
TEST(PairSolve, SecondInputIsNeverRead) {
  std::vector<Array> seconds;
  seconds.push_back(embedded::make_sparse(mxDOUBLE_CLASS, 3, 3, 2));
  seconds.push_back(empty(mxDOUBLE_CLASS));
  seconds.push_back(empty(mxUINT8_CLASS, 0, 4));
  seconds.push_back(embedded::make_numeric(mxSINGLE_CLASS, {2, 2}, true));
  for (Array& second : seconds) {
    Inputs in;
    in.unused = std::move(second);
    expect_outputs(mex_call("pair_solve", 4, in.all()), {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 0, -1});
  }
}

struct SizeCase {
  const char* name;
  double n;
  size_t rows;  // of every output
};

TEST(PairSolve, SizeIsTruncatedTowardZero) {
  const SizeCase cases[] = {
      {"Zero", 0.0, 1}, {"MinusHalf", -0.5, 1}, {"NegativeZero", -0.0, 1}, {"TwoPointNine", 2.9, 3}};
  for (const SizeCase& c : cases) {
    Inputs in;
    in.n = embedded::scalar(c.n);
    const auto r = mex_call("pair_solve", 4, in.all());
    if (c.rows == 1) {
      expect_outputs(r, {0}, {0}, {0}, {0});
    } else {
      expect_outputs(r, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 0, -1});
    }
    if (::testing::Test::HasFailure()) FAIL() << c.name;
  }
}

// With no rows nothing is read, so empty arrays of the right classes are enough.
TEST(PairSolve, NoRowsWithEmptyArrays) {
  Inputs in;
  in.n = embedded::make<double>(mxDOUBLE_CLASS, {1, 2}, {0, 5});  // only the first value counts
  in.cc = empty(mxDOUBLE_CLASS);
  in.kk = empty(mxINT32_CLASS);
  in.first = empty(mxINT32_CLASS);
  expect_outputs(mex_call("pair_solve", 4, in.all()), {0}, {0}, {0}, {0});
}

TEST(PairSolve, DummyEntryAtPositionZeroIsNotRead) {
  Inputs in;
  in.cc = double_col({kNaN, 1, 2, 2, 1});
  in.kk = int32_col({0, 1, 2, 1, 2});
  in.first = int32_col({-9, 1, 3, 5});  // first(1) is ignored too
  expect_outputs(mex_call("pair_solve", 4, in.all()), {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 0, -1});
}

TEST(PairSolve, MatchesTheCoreOnARandomProblem) {
  std::mt19937_64 rng(31);
  RandomShape shape;
  shape.max_n = 40;
  shape.dummy = true;
  const Problem p = make_problem(random_rows(rng, shape), true);
  const Solution s = solve_fast(p);
  ASSERT_EQ(s.status, locmex::LapStatus::ok);
  const Inputs in = from_problem(p);
  const auto r = mex_call("pair_solve", 4, in.all());
  std::vector<int32_t> x = s.x, y = s.y;
  std::vector<double> u = s.u, v = s.v;
  x[0] = y[0] = 0;
  u[0] = v[0] = 0.0;
  expect_outputs(r, x, y, u, v);
}

// The row reduction once took the gap of 4e-9 between row 2's columns as a tie: x = [2; 1],
// total 1e-8 where 3e-9 is optimal, and reduced cost -7e-9 at (2, 2).
TEST(PairSolve, NearTieGivesTheOptimumWithFeasibleDuals) {
  Inputs in;
  in.cc = double_col({0, 3e-9, 7e-9, 3e-9});
  const auto r = mex_call("pair_solve", 4, in.all());
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(values<int32_t>(r.outputs[0].get()), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(values<int32_t>(r.outputs[1].get()), (std::vector<int32_t>{0, 1, 2}));
  const std::vector<double> cc = {0, 3e-9, 7e-9, 3e-9}, u = values<double>(r.outputs[2].get()),
                            v = values<double>(r.outputs[3].get());
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) EXPECT_GE(cc[2 * (i - 1) + (j - 1)] - u[i] - v[j], 0.0) << i << "," << j;
}

// The bound itself is accepted, and a lone entry's duals are finite: its cost is the
// price (the method left u = BIG, v = -BIG there).
TEST(PairSolve, CostsAtTheBoundAreSolved) {
  Inputs in;
  in.cc = double_col({1e270, -1e270, -1e270, 1e270});
  const auto r = mex_call("pair_solve", 4, in.all());
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(values<int32_t>(r.outputs[0].get()), (std::vector<int32_t>{0, 2, 1}));
  for (int k = 2; k < 4; ++k)
    for (double d : values<double>(r.outputs[k].get())) EXPECT_TRUE(std::isfinite(d)) << "output " << k;
  in.n = embedded::scalar(1);
  in.cc = double_col({-1e270});
  in.kk = int32_col({1});
  in.first = int32_col({0, 0, 1});
  expect_outputs(mex_call("pair_solve", 4, in.all()), {0, 1}, {0, 1}, {0, 0}, {0, -1e270});
}

struct ErrorCase {
  const char* name;
  void (*breaks)(Inputs&);
  const char* id;
  const char* message;
};

const char kNClass[] = "n must be a real dense double array with at least one element.";
const char kNRange[] = "n must be finite and from 0 to 2147483645.";
const char kCcClass[] = "cc must be a real dense double array.";
const char kKkClass[] = "kk must be a dense int32 array.";
const char kFirstClass[] = "first must be a dense int32 array.";
const char kCostBound[] = "Every cost in cc must be at most 1e270 in magnitude.";

// clang-format off
const ErrorCase kErrors[] = {
    {"NSingle", [](Inputs& in) { in.n = embedded::make<float>(mxSINGLE_CLASS, {1, 1}, {2}); }, "pairsolve:WrongClass",
     kNClass},
    {"NInt32", [](Inputs& in) { in.n = int32_col({2}); }, "pairsolve:WrongClass", kNClass},
    {"NEmpty", [](Inputs& in) { in.n = empty(mxDOUBLE_CLASS); }, "pairsolve:WrongClass", kNClass},
    {"NComplex", [](Inputs& in) { in.n = embedded::make_numeric(mxDOUBLE_CLASS, {1, 1}, true); },
     "pairsolve:WrongClass", kNClass},
    {"NSparse", [](Inputs& in) { in.n = embedded::make_sparse(mxDOUBLE_CLASS, 1, 1, 1); }, "pairsolve:WrongClass",
     kNClass},
    {"NNaN", [](Inputs& in) { in.n = embedded::scalar(kNaN); }, "pairsolve:InvalidSize", kNRange},
    {"NInfinite", [](Inputs& in) { in.n = embedded::scalar(kInf); }, "pairsolve:InvalidSize", kNRange},
    {"NMinusOne", [](Inputs& in) { in.n = embedded::scalar(-1); }, "pairsolve:InvalidSize", kNRange},
    {"NBeyond32Bits", [](Inputs& in) { in.n = embedded::scalar(3e9); }, "pairsolve:InvalidSize", kNRange},
    // n + 2 offsets would not fit 32 bits.
    {"NTooLargeForOffsets", [](Inputs& in) { in.n = embedded::scalar(2147483646); }, "pairsolve:InvalidSize",
     kNRange},
    {"NValueBeforeOtherClasses", [](Inputs& in) { in.n = embedded::scalar(-2); in.cc = single_col({1}); },
     "pairsolve:InvalidSize", kNRange},
    {"CcSingle", [](Inputs& in) { in.cc = single_col({1, 2, 2, 1}); }, "pairsolve:WrongClass", kCcClass},
    {"CcComplex", [](Inputs& in) { in.cc = embedded::make_numeric(mxDOUBLE_CLASS, {4, 1}, true); },
     "pairsolve:WrongClass", kCcClass},
    {"CcSparse", [](Inputs& in) { in.cc = embedded::make_sparse(mxDOUBLE_CLASS, 4, 1, 4); }, "pairsolve:WrongClass",
     kCcClass},
    {"KkDouble", [](Inputs& in) { in.kk = double_col({1, 2, 1, 2}); }, "pairsolve:WrongClass", kKkClass},
    {"KkUint32", [](Inputs& in) { in.kk = uint32_col({1, 2, 1, 2}); }, "pairsolve:WrongClass", kKkClass},
    {"KkComplex", [](Inputs& in) { in.kk = embedded::make_numeric(mxINT32_CLASS, {4, 1}, true); },
     "pairsolve:WrongClass", kKkClass},
    {"FirstDouble", [](Inputs& in) { in.first = double_col({0, 0, 2, 4}); }, "pairsolve:WrongClass", kFirstClass},
    {"CcBeforeFirst", [](Inputs& in) { in.cc = single_col({1}); in.first = double_col({0}); },
     "pairsolve:WrongClass", kCcClass},
    {"FirstTooShort", [](Inputs& in) { in.first = int32_col({0, 0, 2}); }, "pairsolve:WrongSize",
     "first must hold at least n+2 elements."},
    {"ClassBeforeLength", [](Inputs& in) { in.first = int32_col({0, 0}); in.kk = double_col({1, 2, 1, 2}); },
     "pairsolve:WrongClass", kKkClass},
    {"FirstStartsBelowZero", [](Inputs& in) { in.first = int32_col({0, -1, 2, 4}); }, "pairsolve:InvalidOffsets",
     "first(2) must not be negative."},
    {"FirstDecreases", [](Inputs& in) { in.first = int32_col({0, 0, 3, 2}); }, "pairsolve:InvalidOffsets",
     "first(2:n+2) must not decrease."},
    {"CcTooShort", [](Inputs& in) { in.cc = double_col({1, 2, 2}); }, "pairsolve:WrongSize",
     "cc must hold at least first(n+2) elements."},
    {"KkTooShort", [](Inputs& in) { in.kk = int32_col({1, 2, 1}); }, "pairsolve:WrongSize",
     "kk must hold at least first(n+2) elements."},
    {"OffsetsBeforeLengths", [](Inputs& in) { in.first = int32_col({0, 0, 5, 4}); in.cc = double_col({1}); },
     "pairsolve:InvalidOffsets", "first(2:n+2) must not decrease."},
    {"ColumnZero", [](Inputs& in) { in.kk = int32_col({1, 2, 0, 2}); }, "pairsolve:InvalidColumn",
     "Every column number in kk must lie in 1..n."},
    {"ColumnAboveN", [](Inputs& in) { in.kk = int32_col({1, 3, 1, 2}); }, "pairsolve:InvalidColumn",
     "Every column number in kk must lie in 1..n."},
    {"ColumnNegative", [](Inputs& in) { in.kk = int32_col({1, 2, 1, -2}); }, "pairsolve:InvalidColumn",
     "Every column number in kk must lie in 1..n."},
    {"CostNaN", [](Inputs& in) { in.cc = double_col({1, kNaN, 2, 1}); }, "pairsolve:InvalidCost",
     "Every cost in cc must be finite."},
    {"CostInfinite", [](Inputs& in) { in.cc = double_col({1, 2, kInf, 1}); }, "pairsolve:InvalidCost",
     "Every cost in cc must be finite."},
    {"CostMinusInfinite", [](Inputs& in) { in.cc = double_col({1, 2, 2, -kInf}); }, "pairsolve:InvalidCost",
     "Every cost in cc must be finite."},
    // Costs near the largest double once broke the sums: this problem was called
    // infeasible, and n = 1 with -realmax gave u = Inf, v = -Inf.
    {"CostOfRealmax",
     [](Inputs& in) {
       in.cc = double_col({0, 0, std::numeric_limits<double>::max()});
       in.kk = int32_col({1, 2, 2});
       in.first = int32_col({0, 0, 2, 3});
     },
     "pairsolve:InvalidCost", kCostBound},
    {"CostOfMinusRealmax",
     [](Inputs& in) {
       in.n = embedded::scalar(1);
       in.cc = double_col({-std::numeric_limits<double>::max()});
       in.kk = int32_col({1});
       in.first = int32_col({0, 0, 1});
     },
     "pairsolve:InvalidCost", kCostBound},
    {"CostJustAboveBound", [](Inputs& in) { in.cc = double_col({1, 2, std::nextafter(1e270, kInf), 1}); },
     "pairsolve:InvalidCost", kCostBound},
    {"CostJustBelowMinusBound", [](Inputs& in) { in.cc = double_col({1, 2, 2, -std::nextafter(1e270, kInf)}); },
     "pairsolve:InvalidCost", kCostBound},
    {"BoundAfterBadColumn", [](Inputs& in) { in.cc = double_col({1e300, 2, 2, 1}); in.kk = int32_col({3, 2, 1, 2}); },
     "pairsolve:InvalidColumn", "Every column number in kk must lie in 1..n."},
    {"BoundBeforeDuplicate", [](Inputs& in) { in.cc = double_col({1, 2, -1e300, 1}); in.kk = int32_col({1, 2, 2, 2}); },
     "pairsolve:InvalidCost", kCostBound},
    {"RowWithoutEntries", [](Inputs& in) { in.first = int32_col({0, 0, 0, 4}); }, "pairsolve:EmptyRow",
     "Every row must have at least one entry."},
    {"ColumnWithoutEntries",
     [](Inputs& in) {
       in.cc = double_col({1, 1});
       in.kk = int32_col({1, 1});
       in.first = int32_col({0, 0, 1, 2});
     },
     "pairsolve:EmptyColumn", "Every column must have at least one entry."},
    // Entries in storage order: the bad column comes before the bad cost.
    {"FirstFaultInStorageOrder", [](Inputs& in) { in.cc = double_col({1, 2, kNaN, 1}); in.kk = int32_col({1, 9, 1, 2}); },
     "pairsolve:InvalidColumn", "Every column number in kk must lie in 1..n."},
    // Row 1 lists column 1 twice; the solver once returned total 6 for this (2 is
    // optimal) with a negative reduced cost on entry (1, 2), reported as success.
    {"DuplicateOnceSolvedNonOptimally",
     [](Inputs& in) {
       in.cc = double_col({5, 1, 2, 2, 1});
       in.kk = int32_col({1, 1, 2, 1, 2});
       in.first = int32_col({0, 0, 3, 5});
     },
     "pairsolve:DuplicateEntry", "Row 1 lists column 1 more than once."},
    {"DuplicateWithEqualCost", [](Inputs& in) { in.cc = double_col({1, 2, 1, 1}); in.kk = int32_col({1, 2, 2, 2}); },
     "pairsolve:DuplicateEntry", "Row 2 lists column 2 more than once."},
    // Apart within the row; column 1, listed once in each row, is no duplicate.
    {"DuplicateApartInALaterRow",
     [](Inputs& in) {
       in.n = embedded::scalar(3);
       in.cc = double_col({1, 1, 1, 1, 1, 1, 1});
       in.kk = int32_col({1, 2, 3, 1, 3, 1, 3});
       in.first = int32_col({0, 0, 3, 4, 7});
     },
     "pairsolve:DuplicateEntry", "Row 3 lists column 3 more than once."},
    {"DuplicateAfterDummyEntry",
     [](Inputs& in) {
       in.cc = double_col({0, 1, 2, 2, 2});
       in.kk = int32_col({2, 1, 2, 1, 1});
       in.first = int32_col({0, 1, 3, 5});
     },
     "pairsolve:DuplicateEntry", "Row 2 lists column 1 more than once."},
    // Entries in storage order: a duplicate before a bad column or cost wins, and after
    // one loses; an empty row before it wins; the empty column test comes after the pass.
    {"DuplicateBeforeBadColumn", [](Inputs& in) { in.kk = int32_col({1, 1, 1, 5}); },
     "pairsolve:DuplicateEntry", "Row 1 lists column 1 more than once."},
    {"BadCostBeforeDuplicate", [](Inputs& in) { in.cc = double_col({kNaN, 2, 2, 1}); in.kk = int32_col({1, 1, 1, 2}); },
     "pairsolve:InvalidCost", "Every cost in cc must be finite."},
    {"BadCostOnTheDuplicateItself", [](Inputs& in) { in.cc = double_col({1, kInf, 2, 1}); in.kk = int32_col({1, 1, 1, 2}); },
     "pairsolve:InvalidCost", "Every cost in cc must be finite."},
    {"EmptyRowBeforeDuplicate",
     [](Inputs& in) {
       in.cc = double_col({1, 1});
       in.kk = int32_col({1, 1});
       in.first = int32_col({0, 0, 0, 2});
     },
     "pairsolve:EmptyRow", "Every row must have at least one entry."},
    {"DuplicateBeforeEmptyColumn", [](Inputs& in) { in.kk = int32_col({1, 1, 1, 1}); in.first = int32_col({0, 0, 2, 4}); },
     "pairsolve:DuplicateEntry", "Row 1 lists column 1 more than once."},
    {"NoCompleteAssignment",
     [](Inputs& in) {
       in.n = embedded::scalar(3);
       in.cc = double_col({1, 2, 0, 0, 0});
       in.kk = int32_col({1, 1, 1, 2, 3});
       in.first = int32_col({0, 0, 1, 2, 5});
     },
     "pairsolve:Infeasible", "No complete assignment exists over the given entries."},
};
// clang-format on

using PairSolveErrors = ErrorTable<ErrorCase>;

TEST_P(PairSolveErrors, RaisesWithIdentifierAndLeavesNothing) {
  expect_error(call("pair_solve", 4, Inputs()), GetParam().id, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(PairSolve, PairSolveErrors, ::testing::ValuesIn(kErrors), CaseName());

TEST(PairSolve, InfeasibleProblemsRaiseWithoutLeaks) {
  const uint64_t seed = 99;
  std::mt19937_64 rng(seed);
  RandomShape shape;
  shape.max_n = 30;
  shape.extra = 0.2;
  int raised = 0;
  for (int it = 0; it < 200; ++it) {
    auto rows = random_rows(rng, shape);
    const int32_t n = static_cast<int32_t>(rows.size());
    if (n < 4) continue;
    // Rows 1..3 confined to columns 1 and 2; column coverage kept by the other rows.
    auto add_if_missing = [](std::vector<Entry>& row, Entry e) {
      if (std::none_of(row.begin(), row.end(), [&](const Entry& f) { return f.col == e.col; })) row.push_back(e);
    };
    for (int32_t i = 0; i < 3; ++i) {
      rows[i].erase(std::remove_if(rows[i].begin(), rows[i].end(), [](const Entry& e) { return e.col > 2; }),
                    rows[i].end());
      add_if_missing(rows[i], {1 + i % 2, 1.0});
    }
    for (int32_t j = 3; j <= n; ++j) add_if_missing(rows[3 + (j % (n - 3))], {j, 2.0});
    const Inputs in = from_problem(make_problem(rows));
    const auto r = mex_call("pair_solve", 4, in.all());
    ASSERT_TRUE(r.failed) << "seed " << seed << " it " << it;
    ASSERT_EQ(r.identifier, "pairsolve:Infeasible") << "seed " << seed << " it " << it << ": " << r.message;
    ++raised;
  }
  EXPECT_GT(raised, 100);
}

}  // namespace
