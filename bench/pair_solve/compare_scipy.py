"""Side by side: our solver (through lap_cli, which times only the solve), scipy's
min_weight_full_bipartite_matching and, given lemon_oracle, LEMON's network simplex
(the simplex run alone, the graph built once) on the same random sparse problems: one
random permutation's entries plus k random columns per row, uniform costs in (0, 1],
integer costs 1..10, and at n = 10^4 tiny costs in (0, 1e-9] (all gaps below the row
reduction's tie width). The three run in turn, one solve each per repeat, on the core
this script is pinned to. Checks that our totals agree with scipy's (identical for
integer costs), notes where LEMON's differ (its simplex in doubles is not exact on
costs of 1e-9), and prints the median times and the ratios.

Usage: compare_scipy.py LAP_CLI [--lemon LEMON_ORACLE] [--repeats R] [--quick]
From a benchmark build: cmake --build BUILD --target pair_solve_compare_scipy"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "pair_solve"))
from assignment_problems import random_problem, solve_with_cli, solve_with_scipy, write_problem  # noqa: E402


def solve_with_lemon(oracle, path, integer):
    """Returns (total, seconds): integer costs solved exactly in 64 bits, others as doubles."""
    out = subprocess.run([oracle, path, "0" if integer else "real", "1"], capture_output=True, text=True,
                         timeout=3600)
    fields = dict(line.split(" ", 1) for line in out.stdout.splitlines() if " " in line)
    if out.returncode != 0 or "total" not in fields:
        raise RuntimeError("lemon_oracle failed: " + out.stdout + out.stderr)
    return float(fields["total"]), float(fields["seconds"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--lemon", help="lemon_oracle, for LEMON's network simplex beside")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="n = 10^4 only")
    args = parser.parse_args()
    problems = [(n, k, costs) for n in ([10**4] if args.quick else [10**4, 10**5]) for k in (10, 50)
                for costs in ("uniform", "integer")]
    problems += [(10**4, k, "tiny") for k in (10, 50)]
    rows = []
    mismatches = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "problem.bin")
        for n, k, costs in problems:
            first, kk, cc = random_problem(n, k, costs, seed=n + k)
            write_problem(path, first, kk, cc)
            times = {"ours": [], "scipy": [], "lemon": []}
            totals = {}
            for _ in range(args.repeats):
                totals["ours"], s = solve_with_cli(args.cli, path)
                times["ours"].append(s)
                totals["scipy"], s = solve_with_scipy(first, kk, cc)
                times["scipy"].append(s)
                if args.lemon:
                    totals["lemon"], s = solve_with_lemon(args.lemon, path, costs == "integer")
                    times["lemon"].append(s)
            ours = totals["ours"]

            def same(theirs):
                if costs == "integer":
                    return ours == theirs
                return ours is not None and abs(ours - theirs) <= 1e-9 * abs(theirs)

            agree = same(totals["scipy"])
            if "lemon" in totals and not same(totals["lemon"]):
                totals["lemon above ours by"] = (totals["lemon"] - ours) / ours
            mismatches += not agree
            median = {name: statistics.median(t) for name, t in times.items() if t}
            rows.append((n, k, costs, median, agree, totals))
            print(f"n={n} k={k} {costs}: " + ", ".join(f"{name} {s:.4f} s" for name, s in median.items()),
                  file=sys.stderr)
    lemon = " LEMON (s) | LEMON / ours |" if args.lemon else ""
    print("| n | k | costs | ours (s) | scipy (s) | scipy / ours |" + lemon + " totals |")
    print("|---|---|---|---|---|---|" + ("---|---|" if args.lemon else "") + "---|")
    for n, k, costs, median, agree, totals in rows:
        verdict = ("identical" if costs == "integer" else "agree") if agree else f"DIFFER {totals!r}"
        if "lemon above ours by" in totals:
            verdict += f"; LEMON's {totals['lemon above ours by']:.1e} above"
        line = f"| 10^{len(str(n)) - 1} | {k} | {costs} | {median['ours']:.4f} | {median['scipy']:.4f} | "
        line += f"{median['scipy'] / median['ours']:.1f}x |"
        if args.lemon:
            line += f" {median['lemon']:.4f} | {median['lemon'] / median['ours']:.1f}x |"
        print(line + f" {verdict} |")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
