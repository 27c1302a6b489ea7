#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "case_name.h"
#include "float_bits.h"
#include "problems.h"

using namespace locmex_test;
using locmex::BIG;
using locmex::LapStatus;

namespace {

const double kNegBig = -BIG;
const double kAboveTie = std::nextafter(locmex::TIE_EPS, 1.0);

struct Form {
  const char* name;
  Solution (*solve)(const Problem&);
};
const Form kForms[] = {{"fast", solve_fast}, {"literal", solve_literal_settled}};

std::string describe(const Problem& p) {
  std::string s = "n=" + std::to_string(p.n) + "\n";
  for (int32_t i = 1; i <= p.n; ++i) {
    for (int32_t t = p.first[i]; t < p.first[i + 1]; ++t)
      s += "(" + std::to_string(p.kk[t]) + "," + hex(p.cc[t]) + ") ";
    s += "\n";
  }
  return s;
}

void expect_same_bits(const Solution& a, const Solution& b, const std::string& what) {
  ASSERT_EQ(a.status, b.status) << what;
  EXPECT_EQ(a.x, b.x) << what;
  EXPECT_EQ(a.y, b.y) << what;
  EXPECT_EQ(bits(a.u), bits(b.u)) << what;
  EXPECT_EQ(bits(a.v), bits(b.v)) << what;
  EXPECT_EQ(hex(a.total), hex(b.total)) << what;
}

// Finite duals whose sum is the total, but for the rounding of u = cc - v and of the sums.
void expect_duality(const Solution& s, const std::string& what) {
  long double sum = 0.0L, magnitude = 0.0L;
  for (size_t k = 1; k < s.u.size(); ++k) {
    ASSERT_TRUE(std::isfinite(s.u[k]) && std::isfinite(s.v[k])) << what << "dual " << k;
    sum += static_cast<long double>(s.u[k]) + s.v[k];
    magnitude += std::fabs(static_cast<long double>(s.u[k])) + std::fabs(static_cast<long double>(s.v[k]));
  }
  EXPECT_LE(std::fabs(static_cast<double>(sum - s.total)),
            0x1p-40 * static_cast<double>(magnitude + std::fabs(s.total)))
      << what << "sum of the duals " << static_cast<double>(sum) << ", total " << s.total;
}

// x a permutation, y its inverse, u from the entry of each row in its column, total
// their sum in row order, placeholders untouched.
void expect_consistent(const Problem& p, const Solution& s, const std::string& what) {
  ASSERT_EQ(s.status, LapStatus::ok) << what;
  EXPECT_EQ(s.x[0], kPlaceholderInt) << what;
  EXPECT_EQ(s.y[0], kPlaceholderInt) << what;
  EXPECT_EQ(bits(s.u[0]), bits(kPlaceholderReal)) << what;
  EXPECT_EQ(bits(s.v[0]), bits(kPlaceholderReal)) << what;
  double total = 0.0;
  for (int32_t i = 1; i <= p.n; ++i) {
    ASSERT_GE(s.x[i], 1) << what;
    ASSERT_LE(s.x[i], p.n) << what;
    ASSERT_EQ(s.y[s.x[i]], i) << what;
    int32_t t = p.first[i];
    while (t < p.first[i + 1] && p.kk[t] != s.x[i]) ++t;
    ASSERT_LT(t, p.first[i + 1]) << what << "row " << i << " has no entry in its column";
    EXPECT_EQ(bits(s.u[i]), bits(p.cc[t] - s.v[s.x[i]])) << what;
    total += p.cc[t];
  }
  EXPECT_EQ(hex(s.total), hex(total)) << what;
  expect_duality(s, what);
}

struct ExampleCase {
  const char* name;
  Problem problem;
  std::vector<int32_t> x, y;  // indices 1..n
  std::vector<double> u, v;
  double total;
};

std::vector<ExampleCase> example_cases() {
  const Problem two = dense_problem(2, {1, 2, 2, 1});
  Problem two_dummy = make_problem({{{1, 1}, {2, 2}}, {{1, 2}, {2, 1}}}, true);
  return {
      {"Full2x2", two, {1, 2}, {1, 2}, {1, 2}, {0, -1}, 2},
      {"Full2x2AfterDummyEntry", two_dummy, {1, 2}, {1, 2}, {1, 2}, {0, -1}, 2},
      {"Full3x3", dense_problem(3, {4, 1, 3, 2, 0, 5, 3, 2, 2}), {2, 1, 3}, {2, 1, 3}, {2, 1, 1}, {1, -1, 1}, 5},
      // Row 1 wins every column and keeps the highest; row 3 finds column 1 taken and
      // ties with column 2.
      {"Zeros3x3", dense_problem(3, std::vector<double>(9, 0.0)), {3, 1, 2}, {2, 3, 1}, {0, 0, 0}, {0, 0, 0}, 0},
      // The method carries the sentinel into these duals (u = BIG, v = -BIG: see
      // SentinelDuals). Settled, a column with no other entry takes its whole cost as
      // its price; column 1 of LowerTriangle takes 1 - u2 from its other entry.
      {"SingleCost5", make_problem({{{1, 5}}}), {1}, {1}, {0}, {5}, 5},
      {"LowerTriangle", make_problem({{{1, 4}}, {{1, 1}, {2, 3}}}), {1, 2}, {1, 2}, {3, 0}, {1, 3}, 7},
      // Row 3 sees column 1 at reduced cost 0 and column 2 at d: one ulp above 2^-23 is
      // no tie, so column 1's price falls by d and row 3 takes it, displacing row 2. At
      // d = 2^-23 itself see NearTies.
      {"NoTieJustAboveTieEps",
       dense_problem(3, {0, 0, 0, 0, 0, 0, 0, kAboveTie, 5}),
       {3, 2, 1},
       {3, 2, 1},
       {0, 0, kAboveTie},
       {-kAboveTie, 0, 0},
       0},
      // Row 4 is left for the search, whose price update gives v2 = (0 - 1) + 3 = 2.
      {"SearchUpdatesScannedPrices",
       make_problem({{{2, 3}, {1, 2}, {4, 2}, {3, 2}},
                     {{4, 0}, {1, 1}, {3, 3}},
                     {{3, 2}, {2, 3}},
                     {{2, 3}, {4, 3}, {1, 2}, {3, 2}}}),
       {3, 4, 2, 1},
       {4, 3, 1, 2},
       {1, 0, 1, 1},
       {1, 2, 1, 0},
       7},
  };
}

class Examples : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(Examples, BothFormsGiveTheseBits) {
  const ExampleCase& c = GetParam();
  for (const Form& form : kForms) {
    const Solution s = form.solve(c.problem);
    const std::string what = std::string(form.name) + " ";
    ASSERT_EQ(s.status, LapStatus::ok) << what;
    EXPECT_EQ(std::vector<int32_t>(s.x.begin() + 1, s.x.end()), c.x) << what;
    EXPECT_EQ(std::vector<int32_t>(s.y.begin() + 1, s.y.end()), c.y) << what;
    EXPECT_EQ(bits(std::vector<double>(s.u.begin() + 1, s.u.end())), bits(c.u)) << what;
    EXPECT_EQ(bits(std::vector<double>(s.v.begin() + 1, s.v.end())), bits(c.v)) << what;
    EXPECT_EQ(hex(s.total), hex(c.total)) << what;
    expect_consistent(c.problem, s, what);
  }
}

INSTANTIATE_TEST_SUITE_P(Lap, Examples, ::testing::ValuesIn(example_cases()), CaseName());

double brute_force_minimum(const Problem& p) {
  std::vector<std::vector<double>> cost(p.n, std::vector<double>(p.n, std::numeric_limits<double>::infinity()));
  for (int32_t i = 1; i <= p.n; ++i)
    for (int32_t t = p.first[i + 1] - 1; t >= p.first[i]; --t) cost[i - 1][p.kk[t] - 1] = p.cc[t];
  std::vector<int32_t> perm(p.n);
  std::iota(perm.begin(), perm.end(), 0);
  double best = std::numeric_limits<double>::infinity();
  do {
    double sum = 0.0;
    for (int32_t i = 0; i < p.n; ++i) sum += cost[i][perm[i]];
    best = std::min(best, sum);
  } while (std::next_permutation(perm.begin(), perm.end()));
  return best;
}

// x, y a permutation and its inverse, every reduced cost at least zero but for rounding,
// and each row's own entry at zero: the duals prove the assignment optimal.
void expect_optimal_with_feasible_duals(const Problem& p, const Solution& s, const std::string& what) {
  expect_consistent(p, s, what);
  EXPECT_EQ(rows_off_minimum_as_checked(p, s), 0) << what;
}

struct NearTieCase {
  const char* name;
  Problem problem;
  std::vector<int32_t> literal_x;  // the method's answer, indices 1..n
  double literal_total;
  std::vector<int32_t> x;  // the answer after the check
  double total;
};

// The row reduction takes a gap of at most TIE_EPS as a tie and leaves a negative
// reduced cost behind; the check finds it and the search assigns the row again.
std::vector<NearTieCase> near_tie_cases() {
  return {
      // Row 2 ties columns 1 and 2 within 4e-9 and takes column 2; total 1e-8 where
      // 3e-9 is optimal, reduced cost -7e-9 at (2, 2).
      {"CostsOfNanometres", dense_problem(2, {0, 3e-9, 7e-9, 3e-9}), {2, 1}, 1e-8, {1, 2}, 3e-9},
      // A gap of exactly TIE_EPS counts as a tie.
      {"GapOfExactlyTieEps",
       dense_problem(3, {0, 0, 0, 0, 0, 0, 0, locmex::TIE_EPS, 5}),
       {3, 1, 2},
       locmex::TIE_EPS,
       {3, 2, 1},
       0},
      // One large cost elsewhere once widened the check's bound (2^-40 of the largest
      // cost) past the near-tie errors: a reduced cost of -1e-8 passed.
      {"HiddenByAnUnlikelyPair",
       dense_problem(3, {1e-8 * 1, 1e-8 * 1, 1.2e4, 1e-8 * 3, 1e-8 * 2, 1e-8 * 4, 1e-8 * 2, 1e-8 * 3, 1e-8 * 1}),
       {2, 1, 3},
       1e-8 * 1 + 1e-8 * 3 + 1e-8 * 1,
       {1, 2, 3},
       1e-8 * 1 + 1e-8 * 2 + 1e-8 * 1},
      {"HiddenByAGatingCost",
       dense_problem(3, {2 + 4e-8, 1 + 4e-8, 5e4, 2 + 4e-8, 2 + 4e-8, 1, 3 + 8e-8, 3 + 8e-8, 2}),
       {2, 3, 1},
       (1 + 4e-8) + 1 + (3 + 8e-8),
       {2, 1, 3},
       (1 + 4e-8) + (2 + 4e-8) + 2},
  };
}

class NearTies : public ::testing::TestWithParam<NearTieCase> {};

TEST_P(NearTies, CheckAssignsTheRowsAgain) {
  const NearTieCase& c = GetParam();
  const Solution literal = solve_literal(c.problem);
  EXPECT_EQ(std::vector<int32_t>(literal.x.begin() + 1, literal.x.end()), c.literal_x);
  EXPECT_EQ(literal.total, c.literal_total);
  EXPECT_GT(rows_off_minimum(c.problem, literal), 0);
  locmex::LapReport report{};
  const Solution fast = solve_fast(c.problem, &report);
  EXPECT_TRUE(report.near_tie);
  EXPECT_GT(report.repaired, 0);
  EXPECT_EQ(std::vector<int32_t>(fast.x.begin() + 1, fast.x.end()), c.x);
  EXPECT_EQ(fast.total, c.total);
  EXPECT_EQ(fast.total, brute_force_minimum(c.problem));
  expect_optimal_with_feasible_duals(c.problem, fast, "");
}

INSTANTIATE_TEST_SUITE_P(Lap, NearTies, ::testing::ValuesIn(near_tie_cases()), CaseName());

struct ReducedCostCase {
  const char* name;
  Problem problem;
  std::vector<int32_t> x;     // indices 1..n
  std::vector<double> u, v;   // indices 1..n
  std::vector<double> scale;  // of each price, indices 1..n; empty: prices that are costs
  int32_t off;                // rows flagged
};

// The check's own bound: rounding passes, a real negative reduced cost does not, and the
// sentinel duals of a row with one entry are not mistaken for either. Each entry is
// judged by its own sums and its prices' rounding: a large cost elsewhere widens nothing.
TEST(Lap, CheckFlagsOnlyWhatRoundingCannotExplain) {
  const ReducedCostCase cases[] = {
      {"Feasible", dense_problem(2, {1, 2, 2, 1}), {1, 2}, {1, 2}, {0, -1}, {}, 0},
      {"SentinelDuals", make_problem({{{1, 4}}, {{1, 1}, {2, 3}}}), {1, 2}, {BIG, 0}, {kNegBig, 3}, {}, 0},
      // Row 2 at -2^-51 beside sums of 2: two units of their last place. -2^-45 is more.
      {"RoundingBelowZero", dense_problem(2, {1, 2, 2, 1}), {1, 2}, {1, 2 + 0x1p-51}, {0, -1}, {}, 0},
      {"BeyondRounding", dense_problem(2, {1, 2, 2, 1}), {1, 2}, {1, 2 + 0x1p-45}, {0, -1}, {}, 1},
      // -1e-17 at (1, 2) is far beyond the entry's own sums, but prices formed from sums
      // of 2 round by that much; priced exactly, it is flagged.
      {"RoundingOfTheSumsBehindAPrice",
       dense_problem(2, {2, 1e-9, 1e-9, 2}),
       {2, 1},
       {1e-9 + 1e-17, 1e-9},
       {0, 0},
       {2, 2},
       0},
      {"SamePricedExactly", dense_problem(2, {2, 1e-9, 1e-9, 2}), {2, 1}, {1e-9 + 1e-17, 1e-9}, {0, 0}, {}, 1},
      // A cost of 1.2e4 in row 1 hides nothing in row 2.
      {"LargeCostInAnotherRow", dense_problem(2, {0, 1.2e4, 3e-9, 7e-9}), {1, 2}, {0, 7e-9}, {0, 0}, {}, 1},
      {"NegativeBeyondRounding", dense_problem(2, {0, 3e-9, 7e-9, 3e-9}), {1, 2}, {3e-9, 0}, {-3e-9, 3e-9}, {}, 1},
      {"BothRows", dense_problem(2, {1, 0, 0, 1}), {1, 2}, {1, 1}, {0, 0}, {}, 2},
  };
  for (const ReducedCostCase& c : cases) {
    Solution s = prepared(c.problem.n);
    std::copy(c.x.begin(), c.x.end(), s.x.begin() + 1);
    std::copy(c.u.begin(), c.u.end(), s.u.begin() + 1);
    std::copy(c.v.begin(), c.v.end(), s.v.begin() + 1);
    std::vector<double> scale(s.v.size(), 0.0);
    std::copy(c.scale.begin(), c.scale.end(), scale.begin() + 1);
    EXPECT_EQ(
        locmex::rows_off_minimum(c.problem.n, c.problem.cc.data(), c.problem.kk.data(), c.problem.first.data(),
                                 s.x.data(), s.u.data(), s.v.data(), c.scale.empty() ? nullptr : scale.data(), nullptr),
        c.off)
        << c.name;
  }
}

struct SentinelCase {
  const char* name;
  Problem problem;
  std::vector<double> literal_u, literal_v;  // the method's own, indices 1..n
  std::vector<double> u, v;                  // settled
};

// Where the method leaves BIG in the duals (5 - BIG rounds to -BIG, 5 + BIG to BIG),
// the shipped form gives finite ones: each such column the largest price that keeps its
// column's reduced costs at least zero, its own cost when it has no other entry.
TEST(Lap, SentinelDuals) {
  const SentinelCase cases[] = {
      {"SingleCost5", make_problem({{{1, 5}}}), {BIG}, {kNegBig}, {0}, {5}},
      {"LowerTriangle", make_problem({{{1, 4}}, {{1, 1}, {2, 3}}}), {BIG, 0}, {kNegBig, 3}, {3, 0}, {1, 3}},
      // Row 1's only entry wins column 2 in the row reduction. Column 2's other entries
      // give 9 - u2 = 4 and 3 - u3 = 3: the price is the smaller.
      {"SmallestOfTheColumn",
       make_problem({{{2, 7}}, {{1, 1}, {2, 9}, {3, 5}}, {{2, 3}, {3, 0}}}),
       {BIG, 5, 0},
       {-4, kNegBig, 0},
       {4, 5, 0},
       {-4, 3, 0}},
      // Row 2's other entry lies in row 1's sentinel column, so row 2 takes column 2 at
      // the sentinel too: column 1 waits for row 2, and column 2 has no other entry.
      {"ChainOfSentinels", make_problem({{{1, 2}}, {{1, 5}, {2, 4}}}), {BIG, BIG}, {kNegBig, kNegBig}, {-3, 0}, {5, 4}},
  };
  for (const SentinelCase& c : cases) {
    const Solution literal = solve_literal(c.problem);
    EXPECT_EQ(bits(std::vector<double>(literal.u.begin() + 1, literal.u.end())), bits(c.literal_u)) << c.name;
    EXPECT_EQ(bits(std::vector<double>(literal.v.begin() + 1, literal.v.end())), bits(c.literal_v)) << c.name;
    for (const Form& form : kForms) {
      const Solution s = form.solve(c.problem);
      EXPECT_EQ(bits(std::vector<double>(s.u.begin() + 1, s.u.end())), bits(c.u)) << c.name << " " << form.name;
      EXPECT_EQ(bits(std::vector<double>(s.v.begin() + 1, s.v.end())), bits(c.v)) << c.name << " " << form.name;
      EXPECT_EQ(s.x, literal.x) << c.name << " " << form.name;
      EXPECT_EQ(hex(s.total), hex(literal.total)) << c.name << " " << form.name;
      expect_optimal_with_feasible_duals(c.problem, s, std::string(c.name) + " " + form.name);
    }
  }
}

TEST(Lap, NoRowsWritesNothing) {
  for (const Form& form : kForms) {
    for (int32_t n : {0, -1}) {
      Problem p;
      p.n = n;
      p.first = {0, 0};
      Solution s = prepared(0);
      double total = 99.0;
      const LapStatus status = form.solve != solve_literal
                                   ? locmex::lap(n, p.cc.data(), p.kk.data(), p.first.data(), s.x.data(), s.y.data(),
                                                 s.u.data(), s.v.data(), nullptr, &total)
                                   : locmex::lap_literal(n, p.cc.data(), p.kk.data(), p.first.data(), s.x.data(),
                                                         s.y.data(), s.u.data(), s.v.data(), &total);
      EXPECT_EQ(status, LapStatus::ok) << form.name;
      EXPECT_EQ(bits(total), bits(0.0)) << form.name;
      EXPECT_EQ(s.x[0], kPlaceholderInt) << form.name;
      EXPECT_EQ(bits(s.v[0]), bits(kPlaceholderReal)) << form.name;
    }
  }
}

// Every row and column has an entry, but no complete assignment exists.
std::vector<Problem> infeasible_problems() {
  return {
      // Two rows share their only column.
      make_problem({{{1, 1}}, {{1, 2}}, {{1, 0}, {2, 0}, {3, 0}}}),
      // The same with rows that reach the search through the row reduction.
      make_problem({{{1, 0}, {2, 0}, {3, 0}}, {{2, 1}}, {{2, 1}}}),
      // Three rows on two columns, the fourth row alone on the others.
      make_problem({{{1, 0}, {2, 1}}, {{1, 1}, {2, 0}}, {{2, 3}, {1, 2}}, {{3, 0}, {4, 0}}}),
      make_problem({{{1, 0}, {2, 1}}, {{1, 1}, {2, 0}}, {{2, 3}, {1, 2}}, {{3, 0}, {4, 0}}}, true),
  };
}

TEST(Lap, NoCompleteAssignmentIsReported) {
  int index = 0;
  for (const Problem& p : infeasible_problems()) {
    for (const Form& form : kForms)
      EXPECT_EQ(form.solve(p).status, LapStatus::no_complete_assignment) << form.name << " problem " << index << "\n"
                                                                         << describe(p);
    ++index;
  }
}

// Infeasible by construction: k rows are confined to fewer than k columns.
TEST(Lap, RandomInfeasibleProblemsEndInBothForms) {
  const uint64_t seed = 4242;
  std::mt19937_64 rng(seed);
  RandomShape shape;
  shape.max_n = 9;
  int tried = 0;
  for (int it = 0; it < 3000; ++it) {
    auto rows = random_rows(rng, shape);
    const int32_t n = static_cast<int32_t>(rows.size());
    if (n < 3) continue;
    const int32_t k = 2 + static_cast<int32_t>(rng() % static_cast<uint64_t>(n - 1));
    for (int32_t i = 0; i < k; ++i)
      rows[i].erase(std::remove_if(rows[i].begin(), rows[i].end(), [&](const Entry& e) { return e.col >= k; }),
                    rows[i].end());
    Problem p = make_problem(rows, it % 2 == 1);
    std::vector<int32_t> mark(static_cast<size_t>(n) + 1);
    locmex::EntryPlace duplicate{};
    if (locmex::check_problem(n, p.cc.data(), p.cc.size(), p.kk.data(), p.kk.size(), p.first.data(), p.first.size(),
                              mark.data(), &duplicate) != locmex::ProblemFault::none)
      continue;
    ++tried;
    const Solution fast = solve_fast(p);
    ASSERT_EQ(fast.status, LapStatus::no_complete_assignment) << "seed " << seed << " it " << it << "\n" << describe(p);
    expect_same_bits(fast, solve_literal(p), "seed " + std::to_string(seed) + " it " + std::to_string(it));
  }
  EXPECT_GT(tried, 500);
}

// Costs of 2^40 beside costs near 2^-21: the row reduction's lowered price for column 1
// rounds back to where it was, and without a guard two rows took that column from each
// other for ever.
TEST(Lap, PriceThatRoundsBackDoesNotLoopForever) {
  const Problem p = make_problem({
      {{1, 0x1.0c6f7a0b5ed8dp-21}, {2, 0x1.0c6f7a0b5ed8dp-21}, {3, 0x1p+1}, {4, 0x1.421f5f40d8376p-22}},
      {{1, 0x1.0000000001p+40}, {2, 0x1p+1}, {3, 0x1p+41}, {4, 0x1.421f5f40d8376p-22}},
      {{1, 0x1p+40}, {2, 0x0p+0}, {3, 0x1p+41}, {4, 0x1p+1}},
      {{2, 0x1.0c6f7a0b5ed8dp-21}, {3, 0x1p+40}, {4, 0x1p+0}},
  });
  for (const Form& form : kForms) {
    const Solution s = form.solve(p);
    expect_consistent(p, s, form.name);
    EXPECT_EQ(s.total, brute_force_minimum(p)) << form.name;
  }
}

struct OptimalityCase {
  const char* name;
  RandomShape shape;
  bool exact;  // integer sums: equal totals; else equal but for the order of summation
};

TEST(Lap, OptimalAgainstAllPermutations) {
  const OptimalityCase cases[] = {
      {"IntegerCosts", {7, 9, 0.4, false, false}, true},
      {"FewDistinctCosts", {7, 2, 0.7, true, false}, true},
      {"UniformCosts", {7, 0, 0.5, false, true}, false},
      // Costs whose differences all lie below TIE_EPS.
      {"TinyUniformCosts", {7, 0, 0.5, false, true, 1e-9}, false},
      {"IntegersWithNearTies", {7, 2, 0.7, false, false, 1.0, 1e-8}, false},
      // Near ties beside large costs, optional or forced into the optimum.
      {"NearTiesBesideOptionalLargeCosts", {7, 2, 0.7, false, false, 1.0, 1e-8, 1.2e4, 0.1}, false},
      {"TinyCostsBesideOptionalLargeCosts", {7, 0, 0.6, false, true, 1e-8, 0.0, 1e12, 0.15}, false},
      {"NearTiesBesideAForcedLargeCost", {7, 2, 0.7, false, false, 1.0, 1e-8, 5e4, 0.0, true}, false},
      {"TinyCostsBesideAForcedLargeCost", {7, 0, 0.6, false, true, 1e-8, 0.0, 1e3, 0.0, true}, false},
  };
  for (const OptimalityCase& c : cases) {
    const uint64_t seed = 1000 + static_cast<uint64_t>(&c - cases);
    std::mt19937_64 rng(seed);
    for (int it = 0; it < 400; ++it) {
      const Problem p = make_problem(random_rows(rng, c.shape), c.shape.dummy);
      const std::string what = std::string(c.name) + " seed " + std::to_string(seed) + " it " + std::to_string(it);
      const Solution s = solve_fast(p);
      expect_optimal_with_feasible_duals(p, s, what);
      const double best = brute_force_minimum(p);
      const double tolerance = 1e-14 * best;
      if (c.exact)
        ASSERT_EQ(s.total, best) << what << "\n" << describe(p);
      else
        ASSERT_LE(std::fabs(s.total - best), tolerance) << what << "\n" << describe(p);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

struct DifferentialCase {
  const char* name;
  RandomShape shape;
  int problems;
};

// The fast form against the plain one, bit for bit, where ties make every tie-break
// rule count. Without a near tie in the row reduction the check never runs; with one,
// wherever the plain form's duals are feasible, it finds nothing. Where a near tie left
// them infeasible, it must have fired and the fast form's own duals be feasible.
TEST(Lap, FastFormMatchesPlainFormBitForBit) {
  const DifferentialCase cases[] = {
      // Differences below TIE_EPS: the families where the check fires.
      {"TinyUniformCosts", {30, 0, 0.2, false, true, 1e-9}, 800},
      {"TinyFewCosts", {12, 3, 0.4, false, false, 1e-9}, 2000},
      {"IntegersWithNearTies", {40, 2, 0.1, false, false, 1.0, 1e-8}, 1500},
      {"TinyManyTies", {4, 1, 0.6, false, false}, 3000},
      {"SmallIntegers", {12, 3, 0.4, false, false}, 3000},
      {"SmallIntegersDummy", {12, 4, 0.3, true, false}, 2000},
      {"SparseIntegers", {40, 5, 0.08, false, false}, 1500},
      {"DenseZeroOne", {30, 1, 0.9, true, false}, 800},
      {"UniformCosts", {30, 0, 0.2, false, true}, 800},
      // Long distance levels, deferred and replayed or ending their search.
      {"LongLevels", {300, 9, 0.03, false, false}, 60},
      // Many reached columns far above the minimum: they wait off the heap, and refills
      // bring them back.
      {"ManyReachedColumns", {400, 0, 0.05, false, true}, 40},
      // Near ties beside large costs, optional or forced into the optimum.
      {"NearTiesBesideOptionalLargeCosts", {40, 2, 0.1, false, false, 1.0, 1e-8, 1.2e4, 0.05}, 1000},
      {"TinyCostsBesideOptionalLargeCosts", {30, 0, 0.2, false, true, 1e-8, 0.0, 1e12, 0.05}, 800},
      {"NearTiesBesideAForcedLargeCost", {40, 2, 0.1, false, false, 1.0, 1e-8, 5e4, 0.0, true}, 1000},
      {"TinyCostsBesideAForcedLargeCost", {30, 0, 0.2, false, true, 1e-8, 0.0, 1e3, 0.0, true}, 800},
  };
  int fired[sizeof cases / sizeof cases[0]] = {};
  for (const DifferentialCase& c : cases) {
    const uint64_t seed = 77 + static_cast<uint64_t>(&c - cases);
    std::mt19937_64 rng(seed);
    for (int it = 0; it < c.problems; ++it) {
      const Problem p = make_problem(random_rows(rng, c.shape), c.shape.dummy);
      const std::string what = std::string(c.name) + " seed " + std::to_string(seed) + " problem " + std::to_string(it);
      locmex::LapReport report{};
      const Solution fast = solve_fast(p, &report);
      const Solution literal = solve_literal_settled(p);
      expect_optimal_with_feasible_duals(p, fast, what);
      if (!report.near_tie || rows_off_minimum(p, literal) == 0) {
        EXPECT_EQ(report.repaired, 0) << what << (report.near_tie ? "" : " without a near tie");
      }
      if (report.repaired == 0) {
        expect_same_bits(fast, literal, what);
      } else {
        EXPECT_LE(fast.total, literal.total + 1e-14 * std::fabs(literal.total)) << what;  // sums in another order
        ++fired[&c - cases];
      }
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << describe(p);
        return;
      }
    }
  }
  // The check must have been tried on the near-tie families, and found nothing on the rest.
  for (const DifferentialCase& c : cases) {
    if (c.shape.scale != 1.0 || c.shape.jitter > 0.0)
      EXPECT_GT(fired[&c - cases], 0) << c.name;
    else
      EXPECT_EQ(fired[&c - cases], 0) << c.name;
  }
}

}  // namespace
