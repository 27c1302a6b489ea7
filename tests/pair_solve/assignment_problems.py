"""Random sparse assignment problems in the solver's compressed-row layout, the file
format lap_cli reads, and scipy's answer for the same problem."""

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


def write_problem(path, first, kk, cc):
    n = first.size - 2
    with open(path, "wb") as f:
        np.array([n, kk.size], dtype="<i8").tofile(f)
        first.astype("<i4").tofile(f)
        kk.astype("<i4").tofile(f)
        cc.astype("<f8").tofile(f)


def solve_with_cli(cli, path, repeats=1):
    """Returns (total, seconds) or (None, reason)."""
    out = subprocess.run([cli, path, str(repeats)], capture_output=True, text=True, timeout=600)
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
