"""Two builds of the solver, the same bits: runs lap_cli of each on the ten problems
compare_scipy.py times (same seeds) and compares their answers byte for byte: x, u, v
and, where the check ran, the prices' scales (lap_cli's answer file; y is x's inverse,
which the tests hold), the total's bits and the check's verdict, rounds and rows
repaired. Prints one line per problem; exits 1 on any difference.

Usage: same_answers.py BEFORE_LAP_CLI AFTER_LAP_CLI [--problems DIR] [--quick]
DIR keeps the problem files between runs (they take a while to make at n = 10^5)."""

import argparse
import filecmp
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "pair_solve"))
from assignment_problems import random_problem, write_problem  # noqa: E402


def run(cli, path, answer):
    out = subprocess.run([cli, path, "1", answer], capture_output=True, text=True, timeout=3600)
    if out.returncode != 0:
        raise RuntimeError(f"{cli} failed: {out.stdout}{out.stderr}")
    fields = dict(line.split(" ", 1) for line in out.stdout.splitlines() if " " in line)
    return fields["total"], fields["check"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--problems", help="folder for the problem files, kept")
    parser.add_argument("--quick", action="store_true", help="n = 10^4 only")
    args = parser.parse_args()
    problems = [(n, k, costs) for n in ([10**4] if args.quick else [10**4, 10**5]) for k in (10, 50)
                for costs in ("uniform", "integer")]
    problems += [(10**4, k, "tiny") for k in (10, 50)]
    differ = 0
    with tempfile.TemporaryDirectory() as tmp:
        folder = args.problems or tmp
        os.makedirs(folder, exist_ok=True)
        for n, k, costs in problems:
            path = os.path.join(folder, f"n{n}_k{k}_{costs}.bin")
            if not os.path.exists(path):
                write_problem(path, *random_problem(n, k, costs, seed=n + k))
            answers = [os.path.join(tmp, "before.bin"), os.path.join(tmp, "after.bin")]
            before = run(args.before, path, answers[0])
            after = run(args.after, path, answers[1])
            same = before == after and filecmp.cmp(answers[0], answers[1], shallow=False)
            differ += not same
            print(f"n={n} k={k} {costs}: {'identical' if same else 'DIFFER'} (total {after[0]}, check {after[1]})")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
