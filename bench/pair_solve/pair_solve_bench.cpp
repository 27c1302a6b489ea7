// pair_solve: the solver core on random sparse problems (one random permutation's
// entries plus k random columns per row; uniform costs in (0, 1] or integer costs
// 1..10), the final reduced-cost check alone, the plain form beside it where it finishes
// in reasonable time, and one call through the embedded host for the gateway's own share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "embedded_host.h"
#include "lap.h"
#include "lap_literal.h"
#include "module_loader.h"

namespace {

struct Problem {
  int32_t n = 0;
  std::vector<double> cc;
  std::vector<int32_t> kk, first;
};

enum Costs { kUniform = 0, kInteger = 1 };

const Problem& problem(int32_t n, int32_t k, int costs) {
  static std::map<std::tuple<int32_t, int32_t, int>, Problem> cache;
  Problem& p = cache[{n, k, costs}];
  if (p.n == n) return p;
  std::mt19937_64 rng(static_cast<uint64_t>(n) * 131 + static_cast<uint64_t>(k) * 7 + static_cast<uint64_t>(costs));
  std::vector<int32_t> perm(n);
  for (int32_t j = 0; j < n; ++j) perm[j] = j + 1;
  std::shuffle(perm.begin(), perm.end(), rng);
  std::uniform_int_distribution<int32_t> column(1, n), integer(1, 10);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  p.n = n;
  p.first.assign(static_cast<size_t>(n) + 2, 0);
  std::vector<int32_t> row;
  for (int32_t i = 1; i <= n; ++i) {
    row.assign(1, perm[i - 1]);
    for (int32_t e = 0; e < k; ++e) row.push_back(column(rng));
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    p.first[i] = static_cast<int32_t>(p.kk.size());
    for (int32_t j : row) {
      p.kk.push_back(j);
      p.cc.push_back(costs == kUniform ? 1.0 - unit(rng) : static_cast<double>(integer(rng)));
    }
  }
  p.first[static_cast<size_t>(n) + 1] = static_cast<int32_t>(p.kk.size());
  return p;
}

void report(benchmark::State& state, const Problem& p) {
  state.SetItemsProcessed(state.iterations() * p.n);
  state.counters["entries"] = static_cast<double>(p.kk.size());
}

// Times one solver form; args: n, k, costs.
template <class Solve>
void time_solver(benchmark::State& state, Solve solve) {
  const Problem& p = problem(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                             static_cast<int>(state.range(2)));
  const size_t m = static_cast<size_t>(p.n) + 1;
  std::vector<int32_t> x(m), y(m);
  std::vector<double> u(m), v(m);
  double total = 0.0;
  for (auto _ : state) {
    if (solve(p, x.data(), y.data(), u.data(), v.data(), &total) != locmex::LapStatus::ok)
      state.SkipWithError("no complete assignment");
    benchmark::DoNotOptimize(total);
  }
  report(state, p);
}

void BM_Lap(benchmark::State& state) {
  time_solver(state, [](const Problem& p, int32_t* x, int32_t* y, double* u, double* v, double* total) {
    std::vector<double> scratch(locmex::lap_scratch_bytes(p.n) / sizeof(double) + 1);
    return locmex::lap(p.n, p.cc.data(), p.kk.data(), p.first.data(), x, y, u, v, scratch.data(), total);
  });
}

void BM_LapPlain(benchmark::State& state) {
  time_solver(state, [](const Problem& p, int32_t* x, int32_t* y, double* u, double* v, double* total) {
    return locmex::lap_literal(p.n, p.cc.data(), p.kk.data(), p.first.data(), x, y, u, v, total);
  });
}

// The final reduced-cost check alone, on the solver's answer: its share of BM_Lap.
void BM_Check(benchmark::State& state) {
  const Problem& p = problem(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                             static_cast<int>(state.range(2)));
  const size_t m = static_cast<size_t>(p.n) + 1;
  std::vector<int32_t> x(m), y(m), rows(m + 1);
  std::vector<double> u(m), v(m);
  std::vector<double> scratch(locmex::lap_scratch_bytes(p.n) / sizeof(double) + 1);
  double total = 0.0;
  if (locmex::lap(p.n, p.cc.data(), p.kk.data(), p.first.data(), x.data(), y.data(), u.data(), v.data(), scratch.data(),
                  &total) != locmex::LapStatus::ok)
    state.SkipWithError("no complete assignment");
  for (auto _ : state)
    benchmark::DoNotOptimize(locmex::rows_off_minimum(p.n, p.cc.data(), p.kk.data(), p.first.data(), x.data(), u.data(),
                                                      v.data(), nullptr, rows.data()));
  report(state, p);
}

// The module as MATLAB calls it: checks, outputs, solve.
void BM_Gateway(benchmark::State& state) {
  const Problem& p = problem(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                             static_cast<int>(state.range(2)));
  embedded::Array n = embedded::scalar(p.n), unused = embedded::scalar(0);
  embedded::Array cc = embedded::column<double>(mxDOUBLE_CLASS, p.cc);
  embedded::Array kk = embedded::column<int32_t>(mxINT32_CLASS, p.kk);
  embedded::Array first = embedded::column<int32_t>(mxINT32_CLASS, p.first);
  const std::string module = std::string(LOCMEX_MEX_DIR) + "/pair_solve.mexa64";
  for (auto _ : state) {
    embedded::CallResult r = embedded::call(module, 4, {n.get(), unused.get(), cc.get(), kk.get(), first.get()}, false);
    if (r.failed || !r.faults.empty()) state.SkipWithError("the call failed");
    benchmark::DoNotOptimize(r.outputs.data());
  }
  report(state, p);
}

void families(benchmark::internal::Benchmark* b, int32_t n) {
  for (int64_t k : {10, 50})
    for (int64_t costs : {kUniform, kInteger}) b->Args({n, k, costs});
  b->ArgNames({"n", "k", "integer"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Lap)->Apply([](benchmark::internal::Benchmark* b) { families(b, 10000); });
BENCHMARK(BM_Lap)->Apply([](benchmark::internal::Benchmark* b) { families(b, 100000); })->Iterations(1);
BENCHMARK(BM_Check)->Apply([](benchmark::internal::Benchmark* b) { families(b, 10000); });
BENCHMARK(BM_Check)->Apply([](benchmark::internal::Benchmark* b) { families(b, 100000); });
BENCHMARK(BM_LapPlain)
    ->Args({10000, 10, kUniform})
    ->Args({10000, 10, kInteger})
    ->ArgNames({"n", "k", "integer"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gateway)->Args({10000, 10, kUniform})->ArgNames({"n", "k", "integer"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
