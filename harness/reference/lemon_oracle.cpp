// lemon_oracle PROBLEM E [REPEATS]: the optimum of a problem file (lap_cli's format) by
// LEMON's network simplex. With E a number, the costs must be integer multiples of 2^-E
// and are solved exactly as those integers (128-bit, so costs up to 2^100 units); with
// E "real", as doubles. Prints
//   total <the optimum: in units of 2^-E, decimal; or %.17g>
//   seconds <median wall time of one run of the simplex, the graph built once>
// or "error <reason>" with exit status 1. The tests' exact oracle and the benchmarks'
// peer; nothing shipped uses it.
#include <lemon/list_graph.h>
#include <lemon/network_simplex.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "locmex_numeric.h"
#include "problem_file.h"

namespace {

using Units = __int128;

int fail(const char* reason) {
  std::printf("error %s\n", reason);
  return 1;
}

// c * 2^e as an exact integer, or false when it is none (or 2^100 or more).
bool to_units(double c, int e, Units* out) {
  const double scaled = std::ldexp(c, e);
  if (!(std::fabs(scaled) < 0x1p100) || std::floor(scaled) != scaled) return false;
  const double high = std::floor(std::ldexp(scaled, -50));
  const double low = scaled - std::ldexp(high, 50);  // exact: both are multiples of scaled's last bit
  *out = static_cast<Units>(locmex::trunc_to_int64(high)) * (static_cast<Units>(1) << 50) + locmex::trunc_to_int64(low);
  return true;
}

std::string decimal(Units v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  std::string digits;
  for (; v != 0; v /= 10) digits.insert(digits.begin(), static_cast<char>('0' + std::abs(static_cast<int>(v % 10))));
  return negative ? "-" + digits : digits;
}

}  // namespace

// Builds the graph with costs from cost_of(entry, &cost) and runs the simplex repeats
// times; prints the result.
template <class Cost, class CostOf, class Print>
int solve(int n, const std::vector<int32_t>& first, const std::vector<int32_t>& kk, size_t entries, int repeats,
          CostOf cost_of, Print print) {
  lemon::ListDigraph g;
  std::vector<lemon::ListDigraph::Node> rows, cols;
  for (int i = 0; i < n; ++i) rows.push_back(g.addNode());
  for (int j = 0; j < n; ++j) cols.push_back(g.addNode());
  typename lemon::ListDigraph::template ArcMap<Cost> cost(g);
  lemon::ListDigraph::NodeMap<int> supply(g);
  for (int i = 0; i < n; ++i) {
    supply[rows[static_cast<size_t>(i)]] = 1;
    supply[cols[static_cast<size_t>(i)]] = -1;
  }
  for (int i = 1; i <= n; ++i) {
    for (int32_t t = first[static_cast<size_t>(i)]; t < first[static_cast<size_t>(i) + 1]; ++t) {
      const size_t at = static_cast<size_t>(t);
      if (at >= entries || kk[at] < 1 || kk[at] > n) return fail("bad entry");
      Cost c{};
      if (!cost_of(at, &c)) return fail("a cost is no integer number of units");
      cost[g.addArc(rows[static_cast<size_t>(i) - 1], cols[static_cast<size_t>(kk[at]) - 1])] = c;
    }
  }
  using Simplex = lemon::NetworkSimplex<lemon::ListDigraph, int, Cost>;
  std::vector<double> seconds;
  Cost total{};
  for (int r = 0; r < repeats; ++r) {
    Simplex simplex(g);
    simplex.costMap(cost).supplyMap(supply);
    const auto start = std::chrono::steady_clock::now();
    const typename Simplex::ProblemType result = simplex.run();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (result != Simplex::OPTIMAL) return fail("no complete assignment");
    total = simplex.totalCost();
  }
  std::sort(seconds.begin(), seconds.end());
  print(total);
  std::printf("seconds %.9f\n", seconds[seconds.size() / 2]);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return fail("usage: lemon_oracle PROBLEM E [REPEATS]");
  const bool real = std::strcmp(argv[2], "real") == 0;
  const int e = std::atoi(argv[2]);
  const int repeats = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
  locmex_reference::Problem p;
  if (const char* fault = locmex_reference::read_problem(argv[1], 1 << 24, int64_t(1) << 30, p)) return fail(fault);
  const int n = p.n;
  const std::vector<int32_t>& first = p.first;
  const std::vector<int32_t>& kk = p.kk;
  const std::vector<double>& cc = p.cc;
  const size_t entries = cc.size();

  if (real)
    return solve<double>(
        n, first, kk, entries, repeats,
        [&](size_t at, double* c) {
          *c = cc[at];
          return true;
        },
        [](double total) { std::printf("total %.17g\n", total); });
  // 64-bit costs where every sum of n + 1 of them fits (the simplex is faster with them).
  Units largest = 0;
  for (size_t at = 0; at < entries; ++at) {
    Units c = 0;
    if (!to_units(cc[at], e, &c)) return fail("a cost is no integer number of units");
    largest = std::max(largest, c < 0 ? -c : c);
  }
  auto print = [](Units total) { std::printf("total %s\n", decimal(total).c_str()); };
  if (largest * (n + 1) < (static_cast<Units>(1) << 62))
    return solve<long long>(
        n, first, kk, entries, repeats,
        [&](size_t at, long long* c) {
          Units units = 0;
          const bool whole = to_units(cc[at], e, &units);
          *c = static_cast<long long>(units);
          return whole;
        },
        [&](long long total) { print(total); });
  return solve<Units>(
      n, first, kk, entries, repeats, [&](size_t at, Units* c) { return to_units(cc[at], e, c); }, print);
}
