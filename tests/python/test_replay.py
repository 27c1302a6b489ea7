"""Every recorded call (tests/calls/recorded) through locmex.raw, its results written as
locmex_call writes them and compared with the Linux modules' by locmex_compare, the
comparison every build passes.

The comparison needs a native build's replay: LOCMEX_REFERENCE_RESULTS names its results
folder and LOCMEX_COMPARE its locmex_compare (ctest sets both); LOCMEX_PY_RESULTS, when
set, is where the results go."""

import importlib
import os
import pathlib
import subprocess

import numpy as np
import pytest
import scipy.io
import scipy.sparse

import locmex
from locmex import raw

ROOT = pathlib.Path(__file__).resolve().parents[2]
CALLS = sorted((ROOT / "tests" / "calls" / "recorded").glob("*.mat"))


def read_call(path):
    saved = scipy.io.loadmat(path, chars_as_strings=False, squeeze_me=False)
    inputs = sorted((k for k in saved if k.startswith("in")), key=lambda k: int(k[2:]))
    nargout = int(saved["nargout"][0, 0]) if "nargout" in saved else None
    return [saved[k] for k in inputs], nargout


def snapshot(value):
    if scipy.sparse.issparse(value):
        return ("sparse", value.shape, value.data.tobytes(), value.indices.tobytes(), value.indptr.tobytes())
    if isinstance(value, np.ndarray) and value.dtype.kind not in "OV":
        return (value.dtype.str, value.shape, value.tobytes(order="A"))
    return None


def replay(path, out_dir):
    function = path.stem.split("-")[0]
    extension = importlib.import_module(f"locmex._{function}")
    held = extension.live_blocks()
    inputs, nargout = read_call(path)
    before = [snapshot(v) for v in inputs]
    try:
        outputs = getattr(raw, function)(*inputs, nargout=nargout)
        saved = {f"out{k + 1}": a for k, a in enumerate(outputs)}
        kinds = [(a.dtype, a.ndim, a.flags.f_contiguous) for a in outputs]
    except locmex.Error as e:
        saved = {"error_identifier": e.identifier, "error_message": e.message}
        kinds = None
    scipy.io.savemat(out_dir / path.name, saved, format="5", do_compression=False)
    del saved
    outputs = None
    changed = [k + 1 for k, (v, b) in enumerate(zip(inputs, before)) if snapshot(v) != b]
    return dict(kinds=kinds, changed=changed, left=extension.live_blocks() - held)


@pytest.fixture(scope="module")
def results(tmp_path_factory):
    out = os.environ.get("LOCMEX_PY_RESULTS")
    out_dir = pathlib.Path(out) if out else tmp_path_factory.mktemp("results")
    out_dir.mkdir(parents=True, exist_ok=True)
    for old in out_dir.glob("*.mat"):
        old.unlink()
    return out_dir, {path.stem: replay(path, out_dir) for path in CALLS}


def test_calls_are_there():
    functions = {p.stem.split("-")[0] for p in CALLS}
    assert functions == set(raw.__all__)


@pytest.mark.parametrize("name", [p.stem for p in CALLS])
def test_call_replays_cleanly(results, name):
    r = results[1][name]
    assert not r["changed"], f"inputs {r['changed']} were written"
    assert r["left"] == 0, "the call left host blocks behind"
    for dtype, ndim, fortran in r["kinds"] or []:
        assert ndim >= 2 and fortran


def test_results_match_the_linux_modules(results):
    compare, reference = os.environ.get("LOCMEX_COMPARE"), os.environ.get("LOCMEX_REFERENCE_RESULTS")
    if not (compare and reference):
        pytest.skip("no native build's replay to compare with (LOCMEX_COMPARE, LOCMEX_REFERENCE_RESULTS)")
    command = [compare]
    pinned = ROOT / "tests" / "calls" / "pinned" / "python.txt"
    if pinned.exists():
        command += ["--pinned", str(pinned)]
    run = subprocess.run(command + [reference, str(results[0])], capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
