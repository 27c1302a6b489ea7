// Assignment problems for the tests: built from rows of (column, cost) entries, solved
// by either form of the solver, and drawn at random.
#ifndef LOCMEX_TEST_PAIR_SOLVE_PROBLEMS_H
#define LOCMEX_TEST_PAIR_SOLVE_PROBLEMS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lap.h"
#include "lap_literal.h"

namespace locmex_test {

struct Entry {
  int32_t col;
  double cost;
};

// Compressed rows as the solver reads them; first has n+2 elements, first[0] unused.
struct Problem {
  int32_t n = 0;
  std::vector<double> cc;
  std::vector<int32_t> kk;
  std::vector<int32_t> first;
};

// rows[i-1] lists row i's entries in storage order. With a dummy, position 0 holds an
// unused entry and rows start at 1.
inline Problem make_problem(const std::vector<std::vector<Entry>>& rows, bool dummy = false) {
  Problem p;
  p.n = static_cast<int32_t>(rows.size());
  p.first.push_back(0);
  if (dummy) {
    p.cc.push_back(-1e300);  // a poisoned value: reading it would show in the results
    p.kk.push_back(-7);
  }
  for (const auto& row : rows) {
    p.first.push_back(static_cast<int32_t>(p.cc.size()));
    for (const Entry& e : row) {
      p.cc.push_back(e.cost);
      p.kk.push_back(e.col);
    }
  }
  p.first.push_back(static_cast<int32_t>(p.cc.size()));
  return p;
}

// A full n x n problem from row-major costs, columns in increasing order.
inline Problem dense_problem(int32_t n, const std::vector<double>& costs) {
  std::vector<std::vector<Entry>> rows(n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) rows[i].push_back({j + 1, costs[static_cast<size_t>(i) * n + j]});
  return make_problem(rows);
}

struct Solution {
  locmex::LapStatus status = locmex::LapStatus::ok;
  std::vector<int32_t> x, y;
  std::vector<double> u, v;
  double total = 0.0;
  std::vector<double> scale;  // the prices' scales the fast form's check judged by, when it ran
};

// Placeholders the solver must leave alone.
constexpr int32_t kPlaceholderInt = 77;
constexpr double kPlaceholderReal = 0.25;

inline Solution prepared(int32_t n) {
  Solution s;
  const size_t m = static_cast<size_t>(std::max(n, 0)) + 1;
  s.x.assign(m, 0);
  s.y.assign(m, 0);
  s.u.assign(m, 0.0);
  s.v.assign(m, 0.0);
  s.x[0] = s.y[0] = kPlaceholderInt;
  s.u[0] = s.v[0] = kPlaceholderReal;
  return s;
}

// report: what the solve found beyond its answer (near ties, rows repaired).
inline Solution solve_fast(const Problem& p, locmex::LapReport* report) {
  Solution s = prepared(p.n);
  std::vector<double> scratch(locmex::lap_scratch_bytes(p.n) / sizeof(double) + 1);
  locmex::LapReport own{};
  locmex::LapReport& r = report ? *report : own;
  s.status = locmex::lap(p.n, p.cc.data(), p.kk.data(), p.first.data(), s.x.data(), s.y.data(), s.u.data(), s.v.data(),
                         scratch.data(), &s.total, &r);
  if (r.scale) s.scale.assign(r.scale, r.scale + p.n + 1);
  r.scale = nullptr;  // the scratch goes now
  return s;
}

inline Solution solve_fast(const Problem& p) { return solve_fast(p, nullptr); }

// Rows of a solution with an entry below its minimum reduced cost beyond the rounding
// of the entry's and the row's own sums (exact prices: stricter than the solver's check).
inline int32_t rows_off_minimum(const Problem& p, const Solution& s) {
  return locmex::rows_off_minimum(p.n, p.cc.data(), p.kk.data(), p.first.data(), s.x.data(), s.u.data(), s.v.data(),
                                  nullptr, nullptr);
}

// The same judged as the solver's check judges: by the scales it kept where it ran, and
// where it did not (the searches then keep none), by 2^8 times the largest cost
// magnitude as every price's scale, as every price is a sum of costs.
inline int32_t rows_off_minimum_as_checked(const Problem& p, const Solution& s) {
  std::vector<double> scale = s.scale;
  if (scale.empty()) {
    double largest = 0.0;
    for (int32_t t = p.first[1]; t < p.first[static_cast<size_t>(p.n) + 1]; ++t)
      largest = std::max(largest, std::fabs(p.cc[t]));
    scale.assign(static_cast<size_t>(p.n) + 1, 0x1p8 * largest);
  }
  return locmex::rows_off_minimum(p.n, p.cc.data(), p.kk.data(), p.first.data(), s.x.data(), s.u.data(), s.v.data(),
                                  scale.data(), nullptr);
}

inline Solution solve_literal(const Problem& p) {
  Solution s = prepared(p.n);
  s.status = locmex::lap_literal(p.n, p.cc.data(), p.kk.data(), p.first.data(), s.x.data(), s.y.data(), s.u.data(),
                                 s.v.data(), &s.total);
  return s;
}

// The plain form's answer with its sentinel duals settled as the shipped solver settles
// them: what the fast form must match bit for bit.
inline Solution solve_literal_settled(const Problem& p) {
  Solution s = solve_literal(p);
  if (s.status != locmex::LapStatus::ok || p.n <= 0) return s;
  std::vector<int32_t> waiting(static_cast<size_t>(p.n) + 1), queue(static_cast<size_t>(p.n) + 1);
  locmex::settle_sentinel_duals(p.n, p.cc.data(), p.kk.data(), p.first.data(), s.x.data(), s.y.data(), s.u.data(),
                                s.v.data(), nullptr, waiting.data(), queue.data());
  return s;
}

// A random problem with many ties: small integer costs, a hidden permutation so that a
// complete assignment exists (unless infeasible is asked for), extra entries in random
// order within each row, each column at most once per row.
struct RandomShape {
  int32_t max_n = 8;
  int32_t max_cost = 3;
  double extra = 0.5;  // chance of each further column in a row
  bool dummy = false;
  bool real_costs = false;  // costs uniform in (0, 1] instead of integers
  double scale = 1.0;       // every cost times this
  double jitter = 0.0;      // plus a uniform amount in [0, jitter): near ties below TIE_EPS
  // Large costs beside the others: each entry takes large plus its cost with this chance
  // (optional to the optimum), and with large_column every entry of column 1 does
  // (one of them forced into it).
  double large = 0.0;
  double large_chance = 0.0;
  bool large_column = false;
};

inline std::vector<std::vector<Entry>> random_rows(std::mt19937_64& rng, const RandomShape& shape) {
  const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint64_t>(shape.max_n));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto cost = [&]() {
    const double c =
        shape.real_costs ? 1.0 - unit(rng) : static_cast<double>(rng() % static_cast<uint64_t>(shape.max_cost + 1));
    return shape.jitter > 0.0 ? (c + unit(rng) * shape.jitter) * shape.scale : c * shape.scale;
  };
  std::vector<int32_t> perm(n);
  for (int32_t j = 0; j < n; ++j) perm[j] = j + 1;
  std::shuffle(perm.begin(), perm.end(), rng);
  std::vector<std::vector<Entry>> rows(n);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 1; j <= n; ++j) {
      if (j != perm[i] && !(unit(rng) < shape.extra)) continue;
      double c = cost();
      if (shape.large > 0.0 && ((shape.large_column && j == 1) || unit(rng) < shape.large_chance)) c += shape.large;
      rows[i].push_back({j, c});
    }
    std::shuffle(rows[i].begin(), rows[i].end(), rng);
  }
  return rows;
}

}  // namespace locmex_test

#endif
