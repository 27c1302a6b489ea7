"""The host's share of a module call, as a number: each renderer and trail_fuse on its
benchmark job, through the embedded host (host_share_cli) and through Octave
(host_share_octave.m), each beside outputs_only, a module that takes the same inputs and
only creates and touches the same outputs. Both run with the memory the C library hands
out fresh (every large array a new mapping, its pages faulted in on first touch) and
reused (no mappings given back, so a released array's pages come back mapped), set by
GLIBC_TUNABLES. The renderers' core, as their gateways run it, is timed into outputs
made and hinted as the module's are, so with the same page faults. One core, process
repeats interleaved, medians printed as a table:

  host's share = outputs only / module
  module's own part = module - core (the core into outputs taken as the module's are)

Usage: host_share.py --cli HOST_SHARE_CLI --modules MEX_DIR --outputs-only MEX_FILE
                     [--octave OCTAVE_CLI --octave-modules DIR --octave-outputs-only DIR]
                     [--no-octave] [--core C] [--repeats R] [--rounds K] [--quick] [--only TEXT]
From a benchmark build: cmake --build BUILD --target host_share"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "trail_fuse"))
from blinking import blinking as typical_job  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Fresh: a fixed mapping threshold (the default one rises after the first release, and
# then reuses too). Reused: no mappings at all, and nothing trimmed back.
REGIMES = {
    "fresh": "glibc.malloc.mmap_threshold=131072",
    "reused": "glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4294967295",
}


def localisations(rng, axes, n, size, clustered, clusters):
    if clustered:
        centres = rng.uniform(4, size - 4, (clusters, axes))
        which = rng.integers(0, clusters, n)
        coords = [centres[which, a] + rng.normal(0, 1.5, n) for a in range(axes)]
    else:
        coords = [rng.uniform(0, size, n) for _ in range(axes)]
    return [c.astype(np.float32).reshape(-1, 1) for c in coords]


def blinking(rng, frames, per_frame):
    x, y, frame, ave = typical_job(rng, frames, per_frame)
    n = frame.size
    col = lambda v: np.asarray(v, np.float32).reshape(-1, 1)
    return [np.array([[0.01]]), np.hstack([col(x), col(y)]), np.full((n, 2), 0.05, np.float32),
            frame.reshape(-1, 1), col(ave), np.full((n, 1), 30, np.float32),
            np.ones((n, 1), np.float32), np.array([[0.5]]), np.array([[3.0]]), np.array([[0.0]])]


def jobs(quick):
    rng = np.random.default_rng(2027)
    n2, n3, side, cube, rgb = (10**6, 10**5, 1024, 128, 1024) if quick else (10**7, 10**6, 2560, 256, 4096)
    s = lambda v: np.array([[float(v)]])
    for family in ("uniform", "clustered"):
        x, y = localisations(rng, 2, n2, side, family == "clustered", 5000)
        yield f"pix_bin {family}", "pix_bin", 1, True, [s(side), s(side), x, y, s(0)]
        if family == "uniform":
            yield "pix_bin equalised", "pix_bin", 2, True, [s(side), s(side), x, y, s(1)]
            t = (np.arange(n2) // 1000 + 1).astype(np.float32).reshape(-1, 1)
            yield "stamp_map uniform", "stamp_map", 1, True, [s(side), s(side), y, x, t]
        vx, vy, vz = localisations(rng, 3, n3, cube, family == "clustered", 2000)
        yield f"voxbin {family}", "voxbin", 1, True, [s(cube), s(cube), s(cube), vx, vy, vz, s(0)]
    # Scattered over an image far past the caches: the binning groups by tile, with scratch.
    big = 1792 if quick else 5600
    x, y = localisations(rng, 2, n2, big, False, 0)
    yield "pix_bin by tiles", "pix_bin", 1, True, [s(big), s(big), x, y, s(0)]
    # Far fewer localisations than pixels, equalised: the levels are counted on the way.
    sparse = 1280 if quick else 4096
    x, y = localisations(rng, 2, n3, sparse, False, 0)
    yield "pix_bin sparse, equalised", "pix_bin", 2, True, [s(sparse), s(sparse), x, y, s(1)]
    image = rng.gamma(2.0, 30.0, (rgb, rgb)).astype(np.float32)
    k = np.linspace(0, 1, 256).reshape(-1, 1)
    colormap = np.hstack([k, k**2, 1 - k])
    yield "rgb_split gamma", "rgb_split", 3, True, [image, colormap, s(0), s(200)]
    yield "trail_fuse typical", "trail_fuse", 9, False, blinking(rng, 1000 if quick else 10000, 100)


def parse(text):
    out = {}
    for line in text.splitlines():
        parts = line.rsplit(" ", 2)
        if len(parts) == 3:
            out.setdefault((parts[0], parts[1]), []).append(float(parts[2]))
    return out


def run(command, regime, core):
    env = dict(os.environ, GLIBC_TUNABLES=REGIMES[regime])
    done = subprocess.run(["taskset", "-c", str(core)] + command, env=env, capture_output=True, text=True,
                          timeout=3600)
    if done.returncode != 0:
        raise RuntimeError(" ".join(command[:2]) + " failed:\n" + done.stdout + done.stderr)
    return parse(done.stdout)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cli", required=True)
    p.add_argument("--modules", required=True)
    p.add_argument("--outputs-only", required=True)
    p.add_argument("--octave")
    p.add_argument("--octave-modules")
    p.add_argument("--octave-outputs-only")
    p.add_argument("--no-octave", action="store_true")
    p.add_argument("--core", type=int, default=None, help="the one core to run on (default: the first allowed)")
    p.add_argument("--repeats", type=int, default=3, help="processes per host and memory, interleaved")
    p.add_argument("--rounds", type=int, default=5, help="timed calls per process")
    p.add_argument("--quick", action="store_true", help="a tenth of the localisations, smaller images")
    p.add_argument("--only", help="only the jobs whose name holds this text")
    a = p.parse_args()
    core = a.core if a.core is not None else min(os.sched_getaffinity(0))
    octave = a.octave and not a.no_octave
    times = {}  # (job, host, regime, measure) -> seconds
    with tempfile.TemporaryDirectory() as tmp:
        names, files = [], []
        for name, fname, nargout, hint, inputs in jobs(a.quick):
            if a.only and a.only not in name:
                continue
            path = os.path.join(tmp, name.replace(" ", "_") + ".mat")
            variables = {f"in{k + 1}": v for k, v in enumerate(inputs)}
            variables.update(fname=fname, nargout=float(nargout), hint=float(hint))
            scipy.io.savemat(path, variables, format="5", do_compression=False)
            names.append(name)
            files.append(path)
        stems = dict(zip([os.path.splitext(os.path.basename(f))[0] for f in files], names))
        statements = ("addpath('{}'); addpath('{}'); addpath('{}'); host_share_octave({}, {}); exit(0)".format(
            HERE, a.octave_modules, a.octave_outputs_only, a.rounds, ", ".join(f"'{f}'" for f in files))
            if octave else None)
        for _ in range(a.repeats):
            for regime in REGIMES:
                runs = [("embedded", [a.cli, a.modules, a.outputs_only, str(a.rounds)] + files)]
                if octave:
                    runs.append(("Octave", [a.octave, "--norc", "--no-history", "--quiet", "--no-window-system",
                                            "--eval", statements]))
                for host, command in runs:
                    for (stem, measure), values in run(command, regime, core).items():
                        times.setdefault((stems[stem], host, regime, measure), []).extend(values)
                print(f"repeat done: {regime}", file=sys.stderr)
    med = {k: statistics.median(v) for k, v in times.items()}
    pair = lambda values: " / ".join(f"{v * 1e3:.1f}" for v in values)
    share = lambda parts, whole: " / ".join(f"{p / w * 100:.0f} %" for p, w in zip(parts, whole))
    print(f"One core ({core}); medians of {a.repeats} x {a.rounds} calls, in ms; each figure fresh / reused memory.")
    print("Core: the host making the outputs as for the module and the core filling them, faults and all.")
    print("Outputs only: a module taking the same inputs and only creating and touching the same")
    print("outputs. Own part: module - core, what the gateway adds (checks, scratch, calls of the host).")
    head = "| job | core | embedded host: module | outputs only | host's share | own part |"
    if octave:
        head += " Octave: module | outputs only | host's share |"
    print(head)
    print("|---" * head.count(" |") + "|")
    for name in names:
        get = lambda host, measure: [med.get((name, host, r, measure)) for r in REGIMES]
        core_s, mod, out = get("embedded", "core"), get("embedded", "module"), get("embedded", "outputs")
        have_core = core_s[0] is not None
        own = [m - c for m, c in zip(mod, core_s)] if have_core else None
        row = (f"| {name} | {pair(core_s) if have_core else '-'} | {pair(mod)} | {pair(out)} | {share(out, mod)} | "
               f"{share(own, mod) if have_core else '-'} |")
        if octave:
            omod, oout = get("Octave", "module"), get("Octave", "outputs")
            row += f" {pair(omod)} | {pair(oout)} | {share(oout, omod)} |"
        print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
