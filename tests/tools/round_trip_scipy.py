"""Inputs of every kind saved by scipy's savemat reach a module through locmex_call, and
what it hands back loads in scipy with every bit: the reader takes scipy's conventions
(characters as UTF-8, 1-D arrays as rows), the writer writes what loadmat takes.

Usage: round_trip_scipy.py LOCMEX_CALL CALL_PROBE SCRATCH_DIR
"""
import os
import subprocess
import sys

import numpy as np
import scipy.io
import scipy.sparse


def run(tool, probe, call, out):
    # A cross build's tool runs under its emulator, given in LOCMEX_TOOL_LAUNCHER.
    launcher = os.environ.get("LOCMEX_TOOL_LAUNCHER", "").split()
    done = subprocess.run(launcher + [tool, probe, call, out], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"locmex_call exited with {done.returncode}:\n{done.stdout}{done.stderr}")


def same(got, want, label):
    if want.dtype == bool:  # loadmat gives logical arrays back as uint8
        want = want.astype(np.uint8)
    if scipy.sparse.issparse(want):
        ok = scipy.sparse.issparse(got) and got.shape == want.shape and got.dtype == want.dtype
        ok = ok and (got != want).nnz == 0
    elif want.dtype.kind == "U":
        ok = got.dtype.kind == "U" and got.shape == want.shape and (got == want).all()
    else:
        ok = got.dtype == want.dtype and got.shape == want.shape and got.tobytes() == want.tobytes()
    if not ok:
        sys.exit(f"{label}: got {got!r} ({getattr(got, 'dtype', '')}), expected {want!r} ({want.dtype})")


def main():
    tool, probe, scratch = sys.argv[1:4]
    call, out = os.path.join(scratch, "scipy_call.mat"), os.path.join(scratch, "scipy_out.mat")
    values = [
        np.array([[0x7FF8000000000001, 0x8000000000000000, 1]], dtype=np.uint64).view(np.float64),
        np.array([[0x7F800001, 0xFFC12345]], dtype=np.uint32).view(np.float32),
        np.array([[-128, 127]], dtype=np.int8), np.array([[65535]], dtype=np.uint16),
        np.array([[-2**63, 2**63 - 1]], dtype=np.int64), np.array([[2**64 - 1]], dtype=np.uint64),
        np.array([[True, False]]), np.array(["chars beyond ASCII: \u00e9\u4e2d"]), np.array(["ab", "cd"]),
        np.array([[1 + 2j, -0.0 - 3j]]), np.array([[1 - 1j]], dtype=np.complex64),
        np.zeros((0, 3), dtype=np.float32), np.arange(24, dtype=np.int32).reshape((2, 3, 4), order="F"),
        scipy.sparse.csc_matrix(np.array([[0, 1.5], [2, 0]])),
        scipy.sparse.csc_matrix(np.array([[0, 1j], [2, 0]])),
        scipy.sparse.csc_matrix(np.array([[True, False], [False, True]])),
    ]
    inputs = {f"in{k + 2}": v for k, v in enumerate(values)}
    scipy.io.savemat(call, {"in1": 0.0, "nargout": float(len(values)), **inputs})
    run(tool, probe, call, out)
    result = scipy.io.loadmat(out)
    for k, want in enumerate(values):
        same(result[f"out{k + 1}"], want, f"input {k + 2}")

    # Cells and structs arrive with their class and dimensions.
    cell = np.empty((2, 3), dtype=object)
    cell[:] = 1.0
    scipy.io.savemat(call, {"in1": 1.0, "in2": cell, "in3": {"a": 1.0, "b": "x"}, "nargout": 1.0})
    run(tool, probe, call, out)
    described = scipy.io.loadmat(out)["out1"]
    expected = np.array([[1, 0, 0, 6, 2, 2, 3, 0], [2, 0, 0, 1, 2, 1, 1, 0]], dtype=float)
    if not np.array_equal(described, expected):
        sys.exit(f"described as {described}, expected {expected}")
    print(f"round_trip_scipy: ok ({len(values)} kinds of input)")


if __name__ == "__main__":
    main()
