"""Side by side: our solver (through lap_cli, which times only the solve) and scipy's
min_weight_full_bipartite_matching on the same random sparse problems: one random
permutation's entries plus k random columns per row, uniform costs in (0, 1] or integer
costs 1..10. Checks that the totals agree (identical for integer costs) and prints the
median times and their ratio.

Usage: compare_scipy.py LAP_CLI [--repeats R] [--quick]
From a benchmark build: cmake --build BUILD --target pair_solve_compare_scipy"""

import argparse
import os
import statistics
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "pair_solve"))
from assignment_problems import random_problem, solve_with_cli, solve_with_scipy, write_problem  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="n = 10^4 only")
    args = parser.parse_args()
    sizes = [10**4] if args.quick else [10**4, 10**5]
    rows = []
    mismatches = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "problem.bin")
        for n in sizes:
            for k in (10, 50):
                for costs in ("uniform", "integer"):
                    first, kk, cc = random_problem(n, k, costs, seed=n + k)
                    write_problem(path, first, kk, cc)
                    ours, ours_s = solve_with_cli(args.cli, path, args.repeats)
                    scipy_times = []
                    for _ in range(args.repeats):
                        theirs, s = solve_with_scipy(first, kk, cc)
                        scipy_times.append(s)
                    theirs_s = statistics.median(scipy_times)
                    if costs == "integer":
                        agree = ours == theirs
                    else:
                        agree = ours is not None and abs(ours - theirs) <= 1e-9 * abs(theirs)
                    mismatches += not agree
                    rows.append((n, k, costs, ours_s, theirs_s, theirs_s / ours_s, ours, theirs, agree))
                    print(f"n={n} k={k} {costs}: ours {ours_s:.3f} s, scipy {theirs_s:.3f} s", file=sys.stderr)
    print("| n | k | costs | ours (s) | scipy (s) | scipy / ours | totals |")
    print("|---|---|---|---|---|---|---|")
    for n, k, costs, ours_s, theirs_s, ratio, ours, theirs, agree in rows:
        verdict = ("identical" if costs == "integer" else "agree") if agree else f"DIFFER {ours!r} vs {theirs!r}"
        print(f"| 10^{len(str(n)) - 1} | {k} | {costs} | {ours_s:.4f} | {theirs_s:.4f} | {ratio:.1f}x | {verdict} |")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
