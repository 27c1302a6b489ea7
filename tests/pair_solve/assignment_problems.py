"""Random sparse assignment problems in the solver's compressed-row layout, the file
format lap_cli reads, and scipy's answer for the same problem."""

import math
import subprocess
import time

import numpy as np
import scipy.sparse
from scipy.sparse.csgraph import min_weight_full_bipartite_matching


def random_problem(n, k, costs, seed, with_permutation=True):
    """One random permutation's entries (unless left out) plus k random columns per
    row, each column once per row, columns increasing. costs: 'uniform' in (0, 1],
    'integer' in 1..10, 'few' in 1..3, 'tiny' uniform in (0, 1e-9], or 'neartie' in
    1..3 plus up to 1e-8 (gaps below the row reduction's tie width). Returns (first,
    kk, cc) with first[0] unused."""
    rng = np.random.default_rng(seed)
    picked = [rng.integers(0, n, size=(n, k))]
    if with_permutation:
        picked.insert(0, rng.permutation(n)[:, None])
    cols = np.concatenate(picked, axis=1)
    cols.sort(axis=1)
    keep = np.ones(cols.shape, dtype=bool)
    keep[:, 1:] = cols[:, 1:] != cols[:, :-1]
    kk = (cols[keep] + 1).astype(np.int32)
    if costs == "uniform":
        cc = 1.0 - rng.random(kk.size)
    elif costs == "tiny":
        cc = (1.0 - rng.random(kk.size)) * 1e-9
    elif costs == "neartie":
        cc = rng.integers(1, 4, size=kk.size) + rng.random(kk.size) * 1e-8
    else:
        top = {"integer": 10, "few": 3}[costs]
        cc = rng.integers(1, top + 1, size=kk.size).astype(np.float64)
    first = np.zeros(n + 2, dtype=np.int32)
    first[2:] = np.cumsum(keep.sum(axis=1))
    return first, kk, cc


# Mixed-scale problems: every cost an integer number of units of 2^-UNIT_BITS, so that
# LEMON solves them exactly in integers.
UNIT_BITS = 26


def mixed_problem(n, k, small, large, placement, seed):
    """random_problem's layout with near-tied small costs beside large ones. small:
    'neartie', 1..3 plus 0..7 units (gaps up to 7/8 of the row reduction's tie width),
    or 'tiny', 1..16 units. large: a cost of 1e3 to 1e12 (an integer: exact in units);
    placement: 'optional', about one entry in twenty costs large, or 'forced', every
    entry of column 1 costs large plus 0..2 (so one is in the optimum)."""
    first, kk, _ = random_problem(n, k, "integer", seed)
    rng = np.random.default_rng(seed + 7)
    unit = 2.0**-UNIT_BITS
    if small == "neartie":
        cc = rng.integers(1, 4, size=kk.size) + rng.integers(0, 8, size=kk.size) * unit
    else:
        cc = rng.integers(1, 17, size=kk.size) * unit
    if placement == "optional":
        picked = rng.random(kk.size) < 0.05
        cc[picked] = large
    else:
        picked = kk == 1
        cc[picked] = large + rng.integers(0, 3, size=int(picked.sum()))
    return first, kk, cc


def units_of(cc):
    """Costs as exact Python integers of units of 2^-UNIT_BITS."""
    return [int(c * 2**UNIT_BITS) for c in cc.tolist()]


def solve_with_lemon(oracle, path):
    """The exact optimum in units of 2^-UNIT_BITS, or None where none exists."""
    out = subprocess.run([oracle, path, str(UNIT_BITS)], capture_output=True, text=True, timeout=600)
    fields = dict(line.split(" ", 1) for line in out.stdout.splitlines() if " " in line)
    if "total" in fields:
        return int(fields["total"])
    if fields.get("error") == "no complete assignment":
        return None
    raise RuntimeError("lemon_oracle failed: " + out.stdout + out.stderr)


def assigned_entries(first, kk, x):
    """Positions of the entries of the assignment x (1-based columns, one per row)."""
    n = first.size - 2
    return [first[i + 1] + int(np.flatnonzero(kk[first[i + 1]:first[i + 2]] == x[i])[0]) for i in range(n)]


def scipy_assignment(first, kk, cc):
    """scipy's assignment as 1-based columns by row, or None."""
    n = first.size - 2
    matrix = scipy.sparse.csr_matrix((cc, kk - 1, first[1:]), shape=(n, n))
    try:
        rows, cols = min_weight_full_bipartite_matching(matrix)
    except ValueError:
        return None
    x = np.zeros(n, dtype=np.int64)
    x[rows] = cols + 1
    return x


def write_problem(path, first, kk, cc):
    n = first.size - 2
    with open(path, "wb") as f:
        np.array([n, kk.size], dtype="<i8").tofile(f)
        first.astype("<i4").tofile(f)
        kk.astype("<i4").tofile(f)
        cc.astype("<f8").tofile(f)


def solve_with_cli(cli, path, repeats=1, answer=None):
    """Returns (total, seconds) or (None, reason). With answer, a file name, lap_cli
    writes x, u and v there (read them with read_answer)."""
    out = subprocess.run([cli, path, str(repeats)] + ([answer] if answer else []), capture_output=True, text=True,
                         timeout=600)
    fields = dict(line.split(" ", 1) for line in out.stdout.splitlines() if " " in line)
    if "error" in fields:
        return None, fields["error"]
    if out.returncode != 0 or "total" not in fields:
        raise RuntimeError("lap_cli failed: " + out.stdout + out.stderr)
    return float(fields["total"]), float(fields["seconds"])


def solve_with_scipy(first, kk, cc):
    """Returns (total, seconds) or (None, reason); seconds covers the matching only."""
    n = first.size - 2
    matrix = scipy.sparse.csr_matrix((cc, kk - 1, first[1:]), shape=(n, n))
    start = time.perf_counter()
    try:
        rows, cols = min_weight_full_bipartite_matching(matrix)
    except ValueError as e:
        return None, str(e)
    seconds = time.perf_counter() - start
    return float(np.asarray(matrix[rows, cols]).sum()), seconds


def read_answer(path, n):
    """x (1-based columns), u and v, each of n elements, as lap_cli wrote them, and the
    prices' scales where the solver's check ran (else None)."""
    with open(path, "rb") as f:
        x = np.fromfile(f, dtype="<i4", count=n)
        u = np.fromfile(f, dtype="<f8", count=n)
        v = np.fromfile(f, dtype="<f8", count=n)
        scale = np.fromfile(f, dtype="<f8", count=n)
    return x, u, v, (scale if scale.size == n else None)


def dual_faults(first, kk, cc, x, u, v, scale):
    """What is wrong with the duals, as a list of texts (empty when sound): every u and v
    finite; sum(u) + sum(v) the total of the assigned costs but for rounding; the
    reduced cost r = (cc - v) - u zero on every assigned pair and everywhere else above
    minus 2^-48 times the magnitudes of the sums that formed it: |cc - v|, |u|, |r| and
    the scales of the two prices (where the solver's check did not run, 2^8 times the
    largest cost for every price)."""
    n = first.size - 2
    faults = []
    if not (np.all(np.isfinite(u)) and np.all(np.isfinite(v))):
        return ["a dual that is not finite"]
    rows = np.repeat(np.arange(n), np.diff(first[1:]))
    start = first[1:-1]
    own = np.array([start[i] + np.flatnonzero(kk[start[i]:first[i + 2]] == x[i])[0] for i in range(n)])
    assigned = cc[own]
    total = math.fsum(assigned)
    duals = math.fsum(np.concatenate([u, v]))
    magnitude = math.fsum(np.abs(u)) + math.fsum(np.abs(v)) + math.fsum(np.abs(assigned))
    if abs(duals - total) > 2.0**-40 * magnitude:
        faults.append(f"sum(u) + sum(v) = {duals!r}, total {total!r}")
    h = cc[: kk.size] - v[kk - 1]
    reduced = h - u[rows]
    if np.any(reduced[own] != 0):
        faults.append("an assigned pair's reduced cost is not zero")
    if scale is None:
        scale = np.full(n, 2.0**8 * np.max(np.abs(cc[: kk.size])))
    sums = np.abs(h) + np.abs(u[rows]) + np.abs(reduced) + scale[kk - 1] + scale[x[rows] - 1]
    worst = np.argmin(reduced + 2.0**-48 * sums)
    if reduced[worst] < -(2.0**-48) * sums[worst]:
        faults.append(f"reduced cost {reduced[worst]!r} at row {rows[worst] + 1}, column {kk[worst]}")
    return faults
