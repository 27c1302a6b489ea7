"""Side by side on one core: trail_fuse (through trail_cli, which calls the module through
the embedded host and times its linking pass and collect_sets alone) and a plain numba
linking loop as a user would write it: each row in input order scans the later rows of
its frame window and merges, by inverse-variance weighted means, into the first within
MaxDistance; no chi-square test. The same job goes to both (trail_cli writes it); repeats
are interleaved; medians and ratios are printed. With LOS 0 our test passes every pair,
so both must give the same rows: that run checks it.

Usage: compare_numba.py TRAIL_CLI [--repeats R] [--core C] [--job typical-1e6]
From a benchmark build: cmake --build BUILD --target trail_fuse_compare_numba"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

os.environ.setdefault("NUMBA_NUM_THREADS", "1")
import numpy as np  # noqa: E402
import numba  # noqa: E402


@numba.njit(cache=False)
def numba_link(x, y, sx, sy, frame, max_distance, max_gap):
    # float32 throughout, as the module computes; frames as int64, so that the window end
    # cannot wrap.
    n = x.size
    px, py, qx, qy = x.copy(), y.copy(), sx.copy(), sy.copy()
    kept = np.ones(n, np.bool_)
    md = np.float32(max_distance)
    one = np.float32(1.0)
    for i in range(n - 1):
        fi = frame[i]
        end = fi + max_gap
        for j in range(i + 1, n):
            fj = frame[j]
            if fj > end:
                break
            if fj == fi:
                continue
            dx = px[j] - px[i]
            dy = py[j] - py[i]
            if abs(dx) > md or abs(dy) > md:
                continue
            if np.sqrt(dx * dx + dy * dy) > md:
                continue
            a1, a2 = qx[i] * qx[i], qx[j] * qx[j]
            b1, b2 = qy[i] * qy[i], qy[j] * qy[j]
            wa, wb = one / a1 + one / a2, one / b1 + one / b2
            px[j] = (px[i] / a1 + px[j] / a2) / wa
            py[j] = (py[i] / b1 + py[j] / b2) / wb
            qx[j] = np.sqrt(one / wa)
            qy[j] = np.sqrt(one / wb)
            kept[i] = False
            break
    return kept


def read_job(path):
    with open(path, "rb") as f:
        n, d, gap = np.fromfile(f, np.int32, 3)
        los, max_distance = np.fromfile(f, np.float32, 2)
        x = np.fromfile(f, np.float32, n * d).reshape(d, n)
        se = np.fromfile(f, np.float32, n * d).reshape(d, n)
        frame = np.fromfile(f, np.uint32, n).astype(np.int64)
    return dict(x=x[0], y=x[1], sx=se[0], sy=se[1], frame=frame, max_distance=float(max_distance), gap=int(gap))


def run_cli(cli, job, path):
    out = subprocess.run([cli, job, path], capture_output=True, text=True, timeout=1200)
    fields = dict(line.split(" ", 1) for line in out.stdout.splitlines() if " " in line)
    if out.returncode != 0 or "module" not in fields:
        raise RuntimeError("trail_cli failed: " + out.stdout + out.stderr)
    return {k: float(v) for k, v in fields.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--core", type=int, default=None, help="the one core to run on (default: the first allowed)")
    parser.add_argument("--job", default="typical-1e6")
    args = parser.parse_args()
    core = args.core if args.core is not None else min(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {core})
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "job.bin")
        # LOS 0: every test passes, so the plain loop must give our rows.
        check = run_cli(args.cli, args.job + "-los0", path)
        job = read_job(path)
        numba_link(job["x"][:100], job["y"][:100], job["sx"][:100], job["sy"][:100], job["frame"][:100],
                   job["max_distance"], job["gap"])  # numba compiles on its first call
        rows = int(numba_link(job["x"], job["y"], job["sx"], job["sy"], job["frame"], job["max_distance"],
                              job["gap"]).sum())
        same = rows == int(check["rows"])
        print(f"LOS 0: numba loop {rows} rows, trail_fuse {int(check['rows'])} rows: {'same' if same else 'DIFFERENT'}")
        ours, loop = {}, []
        for _ in range(args.repeats):
            for key, value in run_cli(args.cli, args.job, path).items():
                ours.setdefault(key, []).append(value)
            start = time.perf_counter()
            numba_link(job["x"], job["y"], job["sx"], job["sy"], job["frame"], job["max_distance"], job["gap"])
            loop.append(time.perf_counter() - start)
        peer = statistics.median(loop)
        print(f"{args.job} on core {core}, medians of {args.repeats} interleaved repeats (ms):")
        print(f"  numba loop (no chi-square test)  {1e3 * peer:8.1f}")
        for key in ("module", "pass", "collect"):
            t = statistics.median(ours[key])
            ratio = f"   numba loop / this: {peer / t:5.2f}" if key != "collect" else ""
            print(f"  trail_fuse {key:8s}               {1e3 * t:8.1f}{ratio}")
    return 0 if same else 1


if __name__ == "__main__":
    raise SystemExit(main())
