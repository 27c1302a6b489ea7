// lap_cli PROBLEM [REPEATS [ANSWER]]: solves a problem file with the solver core and prints
//   total <cost, %.17g>
//   seconds <median wall time of one solve, scratch allocation included>
//   check <1 where the row reduction took a near tie, else 0> <rounds> <rows repaired>
// or "error <reason>" with exit status 1. ANSWER, when given, receives x[1..n] as int32
// and u[1..n], v[1..n] as float64, then where the check ran the prices' scales it
// judged by (scale[1..n], float64), little-endian.
//
// The problem file is problem_file.h's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lap.h"
#include "problem_file.h"

namespace {

int fail(const char* reason) {
  std::printf("error %s\n", reason);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) return fail("usage: lap_cli PROBLEM [REPEATS [ANSWER]]");
  const int repeats = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 1;
  locmex_reference::Problem p;
  if (const char* fault = locmex_reference::read_problem(argv[1], 2147483645, 2147483647, p)) return fail(fault);
  const int32_t n = p.n;
  std::vector<int32_t>& first = p.first;
  std::vector<int32_t>& kk = p.kk;
  std::vector<double>& cc = p.cc;

  std::vector<int32_t> mark(static_cast<size_t>(n) + 1);
  locmex::EntryPlace duplicate{};
  if (locmex::check_problem(n, cc.data(), cc.size(), kk.data(), kk.size(), first.data(), first.size(), mark.data(),
                            &duplicate) != locmex::ProblemFault::none)
    return fail("invalid problem");

  const size_t m = static_cast<size_t>(n) + 1;
  std::vector<int32_t> x(m), y(m);
  std::vector<double> u(m), v(m), scale, seconds;
  double total = 0.0;
  locmex::LapReport report{};
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> scratch(locmex::lap_scratch_bytes(n) / sizeof(double) + 1);
    const locmex::LapStatus status = locmex::lap(n, cc.data(), kk.data(), first.data(), x.data(), y.data(), u.data(),
                                                 v.data(), scratch.data(), &total, &report);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (report.scale) scale.assign(report.scale + 1, report.scale + m);  // before the scratch goes
    if (status != locmex::LapStatus::ok) return fail("no complete assignment");
  }
  if (argc == 4) {
    std::FILE* out = std::fopen(argv[3], "wb");
    const size_t count = static_cast<size_t>(n);
    const bool written = out && std::fwrite(x.data() + 1, 4, count, out) == count &&
                         std::fwrite(u.data() + 1, 8, count, out) == count &&
                         std::fwrite(v.data() + 1, 8, count, out) == count &&
                         (scale.empty() || std::fwrite(scale.data(), 8, scale.size(), out) == scale.size());
    if (out) std::fclose(out);
    if (!written) return fail("cannot write the answer");
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("total %.17g\nseconds %.9f\ncheck %d %d %d\n", total, seconds[seconds.size() / 2],
              report.near_tie ? 1 : 0, static_cast<int>(report.rounds), static_cast<int>(report.repaired));
  return 0;
}
