"""The solver's total cost against scipy's min_weight_full_bipartite_matching on seeded
random problems: equal for integer costs, equal to 1e-9 relative for uniform costs
(the two sum in different orders), and the same verdict where no complete assignment
exists. Costs of 1e-9 and near ties, whose gaps lie below the row reduction's tie
width, must agree to 1e-12 relative: a row left off its cheapest column costs more.
Every answer's duals are checked too (dual_faults): finite, feasible but for rounding,
zero on the assigned pairs, and summing to the total.
Mixed-scale problems, near ties beside costs of 1e3 to 1e12 that the optimum may skip
or must take, have costs in whole units of 2^-26: our assignment's cost in units must
be LEMON's exact optimum (lemon_oracle; "-" where this machine has none) and at most
scipy's.
Usage: scipy_oracle_test.py LAP_CLI [LEMON_ORACLE]"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assignment_problems import (  # noqa: E402
    assigned_entries, dual_faults, mixed_problem, random_problem, read_answer, scipy_assignment, solve_with_cli,
    solve_with_lemon, solve_with_scipy, units_of, write_problem)

FEASIBLE = [  # n, k, costs
    (50, 2, "few"), (50, 8, "uniform"), (300, 1, "integer"), (300, 3, "few"), (300, 5, "uniform"),
    (2000, 2, "integer"), (2000, 4, "uniform"), (2000, 10, "few"), (5000, 10, "uniform"), (5000, 3, "integer"),
]
# scipy takes minutes on some sparse near-tie problems (n = 300, k = 4): those get more
# columns per row.
NEAR_TIES = [  # n, k, costs; three seeds each
    (2, 1, "tiny"), (3, 2, "neartie"), (5, 4, "tiny"), (8, 7, "neartie"), (20, 5, "tiny"), (20, 19, "neartie"),
    (100, 10, "tiny"), (100, 20, "neartie"), (1000, 4, "tiny"), (1000, 30, "neartie"),
]
# Without the hidden permutation and with one or two columns per row, many of these
# have no complete assignment (or an uncovered column, which the solver refuses).
UNCERTAIN = [(40, 1, "integer"), (40, 2, "uniform"), (200, 2, "few"), (200, 1, "uniform")]
MIXED = [  # n, k, small costs, large cost, placement; two seeds each
    (4, 3, "neartie", 1.2e4, "optional"), (6, 5, "tiny", 1e12, "optional"), (8, 4, "neartie", 5e4, "forced"),
    (20, 6, "tiny", 1e3, "forced"), (30, 8, "neartie", 1e6, "optional"), (30, 8, "neartie", 1e9, "forced"),
    (100, 10, "tiny", 1e12, "forced"), (100, 12, "neartie", 1e12, "optional"), (300, 20, "neartie", 1e3, "optional"),
    (300, 20, "tiny", 1e6, "forced"), (1000, 30, "neartie", 5e4, "optional"), (1000, 30, "tiny", 1e9, "optional"),
]


def main():
    cli = sys.argv[1]
    lemon = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] != "-" else None
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "problem.bin")
        answer = os.path.join(tmp, "answer.bin")

        def check_duals(label, first, kk, cc):
            for fault in dual_faults(first, kk, cc, *read_answer(answer, first.size - 2)):
                failures.append(f"{label}: {fault}")

        for index, (n, k, costs) in enumerate(FEASIBLE):
            for seed in range(3):
                first, kk, cc = random_problem(n, k, costs, 1000 * index + seed)
                write_problem(path, first, kk, cc)
                ours, _ = solve_with_cli(cli, path, answer=answer)
                theirs, _ = solve_with_scipy(first, kk, cc)
                label = f"n={n} k={k} {costs} seed={1000 * index + seed}"
                if ours is not None:
                    check_duals(label, first, kk, cc)
                if ours is None or theirs is None:
                    failures.append(f"{label}: ours {ours}, scipy {theirs}")
                elif costs == "uniform":
                    if abs(ours - theirs) > 1e-9 * abs(theirs):
                        failures.append(f"{label}: ours {ours!r}, scipy {theirs!r}")
                elif ours != theirs:
                    failures.append(f"{label}: ours {ours!r}, scipy {theirs!r}")
        for index, (n, k, costs) in enumerate(NEAR_TIES):
            for seed in range(3):
                first, kk, cc = random_problem(n, k, costs, 9000 + 10 * index + seed)
                write_problem(path, first, kk, cc)
                ours, _ = solve_with_cli(cli, path, answer=answer)
                theirs, _ = solve_with_scipy(first, kk, cc)
                label = f"near ties n={n} k={k} {costs} seed={9000 + 10 * index + seed}"
                if ours is not None:
                    check_duals(label, first, kk, cc)
                if ours is None or theirs is None or abs(ours - theirs) > 1e-12 * abs(theirs):
                    failures.append(f"{label}: ours {ours!r}, scipy {theirs!r}")
        both_infeasible = 0
        for index, (n, k, costs) in enumerate(UNCERTAIN):
            for seed in range(25):
                first, kk, cc = random_problem(n, k, costs, 5000 + 100 * index + seed, with_permutation=False)
                write_problem(path, first, kk, cc)
                ours, why = solve_with_cli(cli, path, answer=answer)
                theirs, _ = solve_with_scipy(first, kk, cc)
                label = f"no permutation n={n} k={k} {costs} seed={5000 + 100 * index + seed}"
                if ours is not None:
                    check_duals(label, first, kk, cc)
                if (ours is None) != (theirs is None):
                    failures.append(f"{label}: ours {ours} ({why}), scipy {theirs}")
                elif ours is None:
                    both_infeasible += 1
                elif abs(ours - theirs) > 1e-9 * abs(theirs):
                    failures.append(f"{label}: ours {ours!r}, scipy {theirs!r}")
        if both_infeasible == 0:
            failures.append("no infeasible problem was drawn; the verdict check tested nothing")
        scipy_worse = 0
        for index, (n, k, small, large, placement) in enumerate(MIXED):
            for seed in range(2):
                first, kk, cc = mixed_problem(n, k, small, large, placement, 7000 + 10 * index + seed)
                write_problem(path, first, kk, cc)
                label = f"mixed n={n} k={k} {small} beside {large:g} {placement} seed={7000 + 10 * index + seed}"
                ours, why = solve_with_cli(cli, path, answer=answer)
                if ours is None:
                    failures.append(f"{label}: ours {why}")
                    continue
                check_duals(label, first, kk, cc)
                units = units_of(cc)
                ours_units = sum(units[t] for t in assigned_entries(first, kk, read_answer(answer, n)[0]))
                if lemon:
                    best = solve_with_lemon(lemon, path)
                    if ours_units != best:
                        failures.append(f"{label}: ours {ours_units} units, LEMON's optimum {best}")
                theirs = scipy_assignment(first, kk, cc)
                scipy_units = sum(units[t] for t in assigned_entries(first, kk, theirs))
                if scipy_units < ours_units:
                    failures.append(f"{label}: ours {ours_units} units, scipy's {scipy_units}")
                scipy_worse += scipy_units > ours_units
        print(f"mixed scales: scipy above the optimum on {scipy_worse} of {2 * len(MIXED)} problems"
              + ("" if lemon else "; no LEMON here, compared with scipy alone"))
    for f in failures:
        print("FAIL", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
