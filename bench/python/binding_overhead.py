"""What the Python binding adds to a module's time: each module's benchmark job called
through locmex.raw in this process and, with the very same inputs saved as a call file,
through the embedded host by call_timer, on one core, repeats interleaved. Prints the
medians and their difference, then the same for calls of one localisation, where the
module's own work is nil and the difference is the binding's part of any call.

The jobs are those of the module benchmarks: trail_fuse's typical job (blinking emitters,
about 100 localisations a frame, 10^4 frames), pair_solve on a random sparse problem
(n = 10^4, 10 entries a row, and n = 10^5), and the renderers' jobs of
bench/histogram/compare_peers.py (10^7 localisations on 2560 x 2560, 10^6 on 256^3, a
4096 x 4096 image through a 256-colour map).

Usage: binding_overhead.py CALL_TIMER MODULE_DIR [--repeats R] [--core C] [--quick] [--only F,G]
with a Python that imports locmex (the package's virtual environment) and scipy."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.io

from locmex import raw

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "trail_fuse"))
from blinking import blinking  # noqa: E402

CALLS = 3  # per round; the last is timed, as render_cli does


def trail_fuse_job(frames):
    x, y, frame, ave = blinking(np.random.default_rng(7), frames)
    xy = np.asfortranarray(np.stack([x, y], axis=1), dtype=np.float32)
    n = xy.shape[0]
    col = lambda v: np.asfortranarray(np.asarray(v, np.float32).reshape(n, 1))  # noqa: E731
    return [0.01, xy, np.full_like(xy, 0.05), frame.reshape(n, 1), col(ave), col(np.full(n, 30)), col(np.ones(n)),
            0.5, 3.0, 0.0], 9, f"{n} localisations"


def pair_solve_job(n, k=10):
    # One random permutation's entries plus k random columns a row, uniform costs in (0, 1].
    rng = np.random.default_rng(n)
    cols = np.concatenate([rng.permutation(n)[:, None] + 1, rng.integers(1, n + 1, (n, k))], axis=1)
    cols.sort(axis=1)
    keep = np.ones(cols.shape, bool)
    keep[:, 1:] = cols[:, 1:] != cols[:, :-1]
    kk = cols[keep].astype(np.int32)
    first = np.concatenate(([0, 0], np.cumsum(keep.sum(axis=1)))).astype(np.int32)
    cc = 1.0 - rng.uniform(size=kk.size)
    return [float(n), np.zeros((0, 0)), cc[:, None], kk[:, None], first[:, None]], 4, f"n = {n}, {kk.size} entries"


def localisations(axes, n, size, seed):
    rng = np.random.default_rng(seed)
    top = np.nextafter(np.float32(size), np.float32(0))
    return [np.clip(rng.uniform(0, size, n), 0, top).astype(np.float32)[:, None] for _ in range(axes)]


def pix_bin_job(quick, equalise):
    n = 10**6 if quick else 10**7
    x, y = localisations(2, n, 2560, 1)
    return [2560.0, 2560.0, x, y, float(equalise)], 1 + equalise, f"{n} localisations, 2560^2"


def stamp_map_job(quick):
    n = 10**6 if quick else 10**7
    x, y = localisations(2, n, 2560, 1)
    t = (np.arange(n) // 1000 + 1).astype(np.float32)[:, None]
    return [2560.0, 2560.0, x, y, t], 1, f"{n} localisations, 2560^2"


def voxbin_job(quick):
    n = 10**5 if quick else 10**6
    x, y, z = localisations(3, n, 256, 3)
    return [256.0, 256.0, 256.0, x, y, z, 0.0], 1, f"{n} localisations, 256^3"


def rgb_split_job(quick):
    side = 1024 if quick else 4096
    rng = np.random.default_rng(5)
    image = np.asfortranarray(rng.gamma(2.0, 30.0, (side, side)).astype(np.float32))
    ramp = np.linspace(0, 1, 256)
    colormap = np.asfortranarray(np.stack([np.clip(3 * ramp, 0, 1), np.clip(3 * ramp - 1, 0, 1),
                                           np.clip(3 * ramp - 2, 0, 1)], axis=1))
    return [image, colormap, 0.0, 200.0], 3, f"{side}^2, 256 colours"


def smallest_jobs():
    """One localisation (one element, one row) per module: what the binding adds to any call."""
    one = np.float32([[0.5]])
    empty = np.zeros((0, 0), np.float32)
    return {
        "trail_fuse": ([0.01, np.float32([[1, 1]]), np.float32([[0.1, 0.1]]), np.uint32([[1]]), empty, empty,
                        np.zeros((1, 0), np.float32), 0.5, 1.0, 0.0], 9),
        "pair_solve": ([1.0, np.zeros((0, 0)), np.ones((1, 1)), np.int32([[1]]), np.int32([[0], [0], [1]])], 4),
        "pix_bin": ([1.0, 1.0, one, one, 0.0], 1),
        "voxbin": ([1.0, 1.0, 1.0, one, one, one, 0.0], 1),
        "stamp_map": ([1.0, 1.0, one, one, one], 1),
        "rgb_split": ([one, np.ones((1, 3)), 0.0, 1.0], 3),
    }


def fixed_costs(args, calls=3000):
    """Medians of the later half of many calls of the smallest jobs, each side."""
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, (inputs, nargout) in smallest_jobs().items():
            if args.only and name not in args.only.split(","):
                continue
            path = os.path.join(tmp, "call.mat")
            scipy.io.savemat(path, {**{f"in{k + 1}": v for k, v in enumerate(inputs)}, "nargout": float(nargout)},
                             format="5", do_compression=False)
            out = subprocess.run([args.timer, os.path.join(args.modules, name + ".mexa64"), path, str(calls)],
                                 capture_output=True, text=True, check=True)
            host = [float(line.split()[1]) for line in out.stdout.splitlines()]
            function, ours = getattr(raw, name), []
            for _ in range(calls):
                start = time.perf_counter()
                function(*inputs, nargout=nargout)
                ours.append(time.perf_counter() - start)
            rows.append((name, statistics.median(host[calls // 2:]), statistics.median(ours[calls // 2:])))
    return rows


# (module, job, maker of (inputs, nargout, size) from quick)
JOBS = [
    ("trail_fuse", "typical", lambda quick: trail_fuse_job(1000 if quick else 10**4)),
    ("pair_solve", "uniform", lambda quick: pair_solve_job(10**4)),
    ("pair_solve", "uniform", lambda quick: pair_solve_job(10**5)),
    ("pix_bin", "uniform", lambda quick: pix_bin_job(quick, False)),
    ("pix_bin", "uniform, equalised", lambda quick: pix_bin_job(quick, True)),
    ("stamp_map", "uniform", stamp_map_job),
    ("voxbin", "uniform", voxbin_job),
    ("rgb_split", "gamma image", rgb_split_job),
]


def embedded_times(timer, module, path):
    out = subprocess.run([timer, module, path, str(CALLS)], capture_output=True, text=True, check=True)
    return [float(line.split()[1]) for line in out.stdout.splitlines()]


def binding_times(function, inputs, nargout):
    times, outputs = [], None
    for _ in range(CALLS):
        outputs = None  # released first, as call_timer releases its outputs
        start = time.perf_counter()
        outputs = function(*inputs, nargout=nargout)
        times.append(time.perf_counter() - start)
    return times


# Both processes take every large block from the system afresh: glibc otherwise moves its
# threshold for that as blocks are freed, so that two processes with other histories
# (this one and call_timer) would fault in their outputs' pages differently.
TUNABLE = "glibc.malloc.mmap_threshold=131072"


def main():
    if os.environ.get("GLIBC_TUNABLES") != TUNABLE:
        os.environ["GLIBC_TUNABLES"] = TUNABLE
        os.execv(sys.executable, [sys.executable] + sys.argv)
    parser = argparse.ArgumentParser()
    parser.add_argument("timer")
    parser.add_argument("modules")
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--core", type=int, default=None)
    parser.add_argument("--quick", action="store_true", help="smaller jobs")
    parser.add_argument("--only", help="only the jobs of these modules, comma-separated")
    parser.add_argument("--job", type=int, help=argparse.SUPPRESS)  # one job, in a process of its own
    args = parser.parse_args()
    core = args.core if args.core is not None else min(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {core})
    if args.job is not None:
        print(json.dumps(run_job(args, *JOBS[args.job])))
        return 0
    rows = []
    for k, (name, family, _) in enumerate(JOBS):
        if args.only and name not in args.only.split(","):
            continue
        # Each job in a fresh process, as call_timer is: what earlier jobs left in this
        # process's memory would otherwise weigh on later ones.
        command = [sys.executable] + sys.argv + ["--job", str(k), "--core", str(core)]
        out = subprocess.run(command, capture_output=True, text=True, check=True)
        rows.append(json.loads(out.stdout.splitlines()[-1]))
        r = rows[-1]
        print(f"{name} {family}: embedded {r['host'] * 1e3:.2f} ms, binding {r['binding'] * 1e3:.2f} ms", file=sys.stderr)
    print(f"One core ({core}), medians of {args.repeats} interleaved repeats (the last of {CALLS} calls each), ms;")
    print(f"each job in a process of its own, both with GLIBC_TUNABLES={TUNABLE}.")
    print("| module | job | size | embedded host | locmex.raw | difference | ratio |")
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r['name']} | {r['family']} | {r['size']} | {r['host'] * 1e3:.2f} | {r['binding'] * 1e3:.2f} | "
              f"{(r['binding'] - r['host']) * 1e3:+.2f} | {r['binding'] / r['host']:.3f} |")
    print()
    print("The binding's own part, whatever the data (inputs read in place, outputs handed over): calls of")
    print("one localisation, medians of the later 1500 of 3000 calls, microseconds.")
    print("| module | embedded host | locmex.raw | difference |")
    print("|---|---|---|---|")
    for name, host, binding in fixed_costs(args):
        print(f"| {name} | {host * 1e6:.1f} | {binding * 1e6:.1f} | {(binding - host) * 1e6:+.1f} |")
    return 0


def run_job(args, name, family, make):
    inputs, nargout, size = make(args.quick)
    function = getattr(raw, name)
    module = os.path.join(args.modules, name + ".mexa64")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "call.mat")
        scipy.io.savemat(path, {**{f"in{k + 1}": v for k, v in enumerate(inputs)}, "nargout": float(nargout)},
                         format="5", do_compression=False)
        ours, theirs = [], []
        for _ in range(args.repeats):
            theirs.append(embedded_times(args.timer, module, path)[-1])
            ours.append(binding_times(function, inputs, nargout)[-1])
    return dict(name=name, family=family, size=size, host=statistics.median(theirs),
                binding=statistics.median(ours))


if __name__ == "__main__":
    sys.exit(main())
