"""Side by side on one core: our renderers (through render_cli, which calls each module
through the embedded host and times its core paths and the host's part) and what users
compare them with: a plain numba loop, fast-histogram and numpy for pix_bin and voxbin,
numpy fancy assignment for stamp_map, matplotlib's colormap and a numpy lookup for
rgb_split. The same uniform and clustered localisations go to every one; repeats are
interleaved; results are checked equal; medians and ratios are printed.

Run by a Python that imports the Python package locmex (its virtual environment, which
sees Debian's numba and the others), it times the package's functions (locmex.pix_bin
...) and its raw layer (locmex.raw.pix_bin ...) in this process beside the peers too, and
prints the raw layer's time beside the module's through the embedded host.

Usage: compare_peers.py RENDER_CLI [--repeats R] [--core C] [--quick] [--baseline OTHER_CLI]
From a benchmark build: cmake --build BUILD --target histogram_compare_peers"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("NUMBA_NUM_THREADS", "1")
import numpy as np  # noqa: E402
import numba  # noqa: E402
import fast_histogram  # noqa: E402
import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.colors  # noqa: E402

try:
    import locmex  # noqa: E402
    from locmex import raw as locmex_raw  # noqa: E402
except ImportError:
    locmex = None


@numba.njit(cache=False)
def _bin(v, n):
    # The per-axis rule: NaN, negatives and 2^31 up give 0, the top clamps to n - 1.
    if not (v >= 0.0 and v < 2147483648.0):
        return 0
    k = int(v)
    return k if k < n - 1 else n - 1


@numba.njit(cache=False)
def numba_pix_bin(x, y, sx, sy):
    counts = np.zeros(sx * sy, np.uint16)
    for i in range(x.size):
        counts[_bin(x[i], sx) + sx * _bin(y[i], sy)] += 1
    return counts


@numba.njit(cache=False)
def numba_voxbin(x, y, z, sx, sy, sz):
    counts = np.zeros(sx * sy * sz, np.uint16)
    for i in range(x.size):
        counts[_bin(x[i], sx) + sx * (_bin(y[i], sy) + sy * _bin(z[i], sz))] += 1
    return counts


def numpy_index(coords, sizes):
    index = np.zeros(coords[0].size, np.int64)
    stride = 1
    for v, n in zip(coords, sizes):
        index += np.clip(np.floor(v), 0, n - 1).astype(np.int64) * stride
        stride *= n
    return index


def localisations(axes, n, size, clustered, clusters, seed):
    # Inside [0, size) on every axis, so that the peers that drop points outside the range
    # count the same ones as we do.
    rng = np.random.default_rng(seed)
    if not clustered:
        coords = [rng.uniform(0, size, n) for _ in range(axes)]
    else:
        centres = rng.uniform(4, size - 4, (clusters, axes))
        which = rng.integers(0, clusters, n)
        coords = [centres[which, a] + rng.normal(0, 1.5, n) for a in range(axes)]
    top = np.nextafter(np.float32(size), np.float32(0))
    return [np.clip(c, 0, top).astype(np.float32) for c in coords]


def run_cli(cli, job, path, out_path):
    out = subprocess.run([cli, job, path, out_path], capture_output=True, text=True, timeout=600)
    fields = dict(line.split(" ", 1) for line in out.stdout.splitlines() if " " in line)
    if out.returncode != 0 or "module" not in fields:
        raise RuntimeError("render_cli failed: " + out.stdout + out.stderr)
    return {k: float(v) for k, v in fields.items()}


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return result, time.perf_counter() - start


def write_input(path, sizes, n, arrays):
    with open(path, "wb") as f:
        np.array(list(sizes) + [n], np.int32).tofile(f)
        for a in arrays:
            a.tofile(f)


def python_peers(function, raw_function):
    """The Python package's function and raw layer as peers, when this Python has them."""
    return {"locmex (Python)": function, "locmex.raw": raw_function} if locmex else {}


def jobs(quick):
    n2, n3 = (10**6, 10**5) if quick else (10**7, 10**6)
    side, cube = 2560, 256
    for family in ("uniform", "clustered"):
        clustered = family == "clustered"
        x, y = localisations(2, n2, side, clustered, 5000, seed=1 + clustered)
        counts_equal = lambda a, b: np.array_equal(a.astype(np.uint16).ravel(), b.astype(np.uint16).ravel())
        yield dict(
            name="pix_bin", family=family, sizes=(side, side, 1), n=n2, arrays=(x, y), out=(np.uint16, side * side),
            peers={
                "numba loop": lambda x=x, y=y: numba_pix_bin(x, y, side, side),
                # fast-histogram's first axis varies slowest: (y, x) gives our column-major order.
                "fast-histogram": lambda x=x, y=y: fast_histogram.histogram2d(y, x, (side, side),
                                                                             ((0, side), (0, side))),
                "numpy bincount": lambda x=x, y=y: np.bincount(numpy_index((x, y), (side, side)),
                                                               minlength=side * side),
                # Images indexed [y, x]: in memory, our column-major order.
                **python_peers(lambda x=x, y=y: locmex.pix_bin(x, y, (side, side)),
                               lambda x=x, y=y: locmex_raw.pix_bin(side, side, x, y, 0, nargout=1)[0].T),
            },
            equal=counts_equal, target=("numba loop", 1.5))
        vx, vy, vz = localisations(3, n3, cube, clustered, 2000, seed=3 + clustered)
        yield dict(
            name="voxbin", family=family, sizes=(cube, cube, cube), n=n3, arrays=(vx, vy, vz), out=(np.uint16, cube**3),
            peers={
                "numba loop": lambda x=vx, y=vy, z=vz: numba_voxbin(x, y, z, cube, cube, cube),
                "fast-histogram": lambda x=vx, y=vy, z=vz: fast_histogram.histogramdd(
                    (z, y, x), (cube, cube, cube), ((0, cube),) * 3),
                "numpy bincount": lambda x=vx, y=vy, z=vz: np.bincount(numpy_index((x, y, z), (cube,) * 3),
                                                                    minlength=cube**3),
                **python_peers(lambda x=vx, y=vy, z=vz: locmex.voxbin(x, y, z, (cube,) * 3),
                               lambda x=vx, y=vy, z=vz: locmex_raw.voxbin(cube, cube, cube, x, y, z, 0, nargout=1)[0].T),
            },
            equal=counts_equal, target=("numba loop", 1.5))
        t = (np.arange(n2, dtype=np.int64) // 1000 + 1).astype(np.float32)

        def fancy(x=x, y=y, t=t):
            image = np.zeros(side * side, np.float32)
            image[numpy_index((x, y), (side, side))] = t
            return image

        yield dict(
            name="stamp_map", family=family, sizes=(side, side, 1), n=n2, arrays=(x, y, t),
            out=(np.float32, side * side),
            peers={"numpy fancy assignment": fancy,
                   **python_peers(lambda x=x, y=y, t=t: locmex.stamp_map(x, y, t, (side, side)),
                                  lambda x=x, y=y, t=t: locmex_raw.stamp_map(side, side, x, y, t, nargout=1)[0].T)},
            equal=lambda a, b: np.array_equal(a.view(np.uint32), b.view(np.uint32)),
            target=("numpy fancy assignment", 3.0))
    yield rgb_job(1024 if quick else 4096)


def rgb_job(side):
    rng = np.random.default_rng(5)
    image = rng.gamma(2.0, 30.0, (side, side)).astype(np.float32)
    lo, hi = 0.0, 200.0
    cmap = matplotlib.colormaps["hot"]
    rows = cmap.N
    colormap = cmap(np.linspace(0, 1, rows))[:, :3].astype(np.float64)
    lut = (colormap * 255.0).astype(np.int64).astype(np.uint8)
    norm = matplotlib.colors.Normalize(lo, hi)

    def numpy_lut():
        # Our rule in numpy: single-precision position, clamp, floor(t * (N - 1)).
        s = np.float32(1) / (np.float32(hi) - np.float32(lo))
        t = np.clip((image - np.float32(lo)) * s, 0, 1)
        t[np.isnan(t)] = 0
        row = (t * np.float32(rows - 1)).astype(np.int64)
        return np.stack([lut[row, c] for c in range(3)])

    # Column-major image: the file holds the transposed array's bytes in our order.
    image_cm = np.asfortranarray(image)
    colormap_cm = np.asfortranarray(colormap)
    return dict(
        name="rgb_split", family="gamma image", sizes=(side, side, rows), n=0,
        arrays=(image_cm.ravel(order="F"), colormap.ravel(order="F"), np.array([lo, hi], np.float64)),
        out=(np.uint8, 3 * side * side),
        peers={"matplotlib colormap": lambda: cmap(norm(image), bytes=True), "numpy lookup": numpy_lut,
               # An RGB array indexed [y, x, channel]; the raw layer's three channels.
               **python_peers(lambda: locmex.rgb_split(image, colormap, lo, hi),
                              lambda: locmex_raw.rgb_split(image_cm, colormap_cm, lo, hi, nargout=3))},
        # What each gives, as the numpy lookup's (channel, row, column) array.
        as_lookup={"locmex (Python)": lambda rgb: rgb.transpose(2, 0, 1), "locmex.raw": np.stack},
        # matplotlib's rows are floor(t * N), ours floor(t * (N - 1)): only the lookup
        # that takes our rule is compared.
        equal=None, same_rule="numpy lookup",
        reshape=lambda raw: raw.reshape(3, side, side, order="C").transpose(0, 2, 1).reshape(3, side, side),
        target=("matplotlib colormap", 1.5))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--core", type=int, default=None, help="the one core to run on (default: the first allowed)")
    parser.add_argument("--quick", action="store_true", help="a tenth of the localisations, a 1024^2 image")
    parser.add_argument("--baseline", help="another build's render_cli, timed in the same repeats")
    args = parser.parse_args()
    core = args.core if args.core is not None else min(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {core})
    rows, failures = [], 0
    with tempfile.TemporaryDirectory() as tmp:
        path, out_path = os.path.join(tmp, "input.bin"), os.path.join(tmp, "output.bin")
        for job in jobs(args.quick):
            write_input(path, job["sizes"], job["n"], job["arrays"])
            for fn in job["peers"].values():
                fn()  # numba compiles on its first call
            ours, theirs = {}, {name: [] for name in job["peers"]}
            results = {}
            for _ in range(args.repeats):
                for key, value in run_cli(args.cli, job["name"], path, out_path).items():
                    ours.setdefault(key, []).append(value)
                if args.baseline:
                    base_path = out_path + ".baseline"
                    ours.setdefault("baseline", []).append(run_cli(args.baseline, job["name"], path, base_path)["module"])
                for name, fn in job["peers"].items():
                    results.pop(name, None)  # released first, as render_cli releases ours
                    results[name], s = timed(fn)
                    theirs[name].append(s)
            raw = np.fromfile(out_path, job["out"][0])
            if args.baseline:
                agree_baseline = np.array_equal(raw, np.fromfile(out_path + ".baseline", job["out"][0]))
                failures += not agree_baseline
            if job["name"] == "rgb_split":
                got = job["reshape"](raw)
                agree = np.array_equal(got, results[job["same_rule"]])
                checked = job["same_rule"]
                for name, convert in job["as_lookup"].items():
                    if name in results:
                        agree = agree and np.array_equal(got, convert(results[name]))
                        checked += ", " + name
            else:
                agree = all(job["equal"](raw, np.asarray(r).ravel()) for r in results.values())
                checked = "all"
            failures += not agree
            med = {k: statistics.median(v) for k, v in ours.items()}
            peers = {k: statistics.median(v) for k, v in theirs.items()}
            rows.append((job, med, peers, agree, checked))
            print(f"{job['name']} {job['family']}: module {med['module'] * 1e3:.1f} ms", file=sys.stderr)
    print(f"One core ({core}), medians of {args.repeats} interleaved repeats, times in ms.")
    print("Host part: the embedded host creating the outputs and touching their pages, as it")
    print("gives them (4 KiB pages) and after the huge-page hint pix_bin, voxbin and stamp_map give")
    print("(in brackets); the module's ratio is taken against the part it meets.")
    print("| job | family | module | fastest core path | host part | module / (core + host) | peer | peer / module | results |")
    print("|---|---|---|---|---|---|---|---|---|")
    for job, med, peers, agree, checked in rows:
        paths = {k: v for k, v in med.items() if k not in ("module", "host", "hinted", "baseline")}
        best = min(paths, key=paths.get)
        # Against the host part the module meets: the renderers' outputs after the hint,
        # rgb_split's as the host gives them.
        host = med["host"] if job["name"] == "rgb_split" else med["hinted"]
        overhead = med["module"] / (paths[best] + host)
        for k, (name, s) in enumerate(peers.items()):
            target = job["target"]
            mark = ""
            if name == target[0]:
                mark = " (target {:.2g}x: {})".format(target[1], "met" if s / med["module"] >= target[1] else "MISSED")
            lead = (f"| {job['name']} | {job['family']} | {med['module'] * 1e3:.1f} | {best} {paths[best] * 1e3:.1f} | "
                    f"{med['host'] * 1e3:.1f} ({med['hinted'] * 1e3:.1f}) | {overhead:.2f}{' (target 1.25: MISSED)' if overhead > 1.25 else ''} |"
                    if k == 0 else "| | | | | | |")
            verdict = ("equal" if agree else "DIFFER") + ("" if checked == "all" else f" ({checked})")
            print(f"{lead} {name} {s * 1e3:.1f} | {s / med['module']:.2f}x{mark} | {verdict if k == 0 else ''} |")
    if locmex:
        print()
        print("The Python package in this process: its raw layer beside the module through the embedded")
        print("host (render_cli), and its function with numpy's conventions.")
        print("| job | family | module | locmex.raw | raw - module | locmex (Python) | Python / module |")
        print("|---|---|---|---|---|---|---|")
        for job, med, peers, _, _ in rows:
            module, binding, python = med["module"], peers["locmex.raw"], peers["locmex (Python)"]
            print(f"| {job['name']} | {job['family']} | {module * 1e3:.1f} | {binding * 1e3:.1f} | "
                  f"{(binding - module) * 1e3:+.2f} | {python * 1e3:.1f} | {python / module:.2f} |")
    if args.baseline:
        print()
        print("| job | family | baseline module | module | baseline / module |")
        print("|---|---|---|---|---|")
        for job, med, _, _, _ in rows:
            print(f"| {job['name']} | {job['family']} | {med['baseline'] * 1e3:.1f} | {med['module'] * 1e3:.1f} | "
                  f"{med['baseline'] / med['module']:.2f}x |")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
