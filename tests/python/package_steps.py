"""Builds and installs the Python package as users do, then runs its tests.

  package_steps.py install SOURCE VENV BUILDDIR [--jobs J]
      pip-installs SOURCE (the source tree) into the virtual environment VENV, made once
      with --system-site-packages; meson keeps its build in BUILDDIR, so a second install
      compiles only what changed.
  package_steps.py test VENV TESTS
      runs pytest on the folder TESTS with the virtual environment VENV's Python, from
      VENV's folder, where nothing but the installed package is importable.
  package_steps.py sdist SOURCE WORK [--jobs J]
      makes a source distribution of SOURCE's committed tree with python -m build, and in
      WORK (emptied first), with a fresh HOME: a fresh virtual environment, the sdist
      installed into it with the README's command, and tests/python of the unpacked sdist
      run by pytest there.

Run with the Python the package is for (Debian's /usr/bin/python3: numpy, scipy, pybind11,
meson-python, build, pytest). Offline: pip never looks at an index. --jobs limits the
compiler processes."""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile


def run(command, **kwargs):
    print("+", " ".join(str(c) for c in command), flush=True)
    subprocess.run([str(c) for c in command], check=True, **kwargs)


def make_venv(venv, env=None):
    run([sys.executable, "-m", "venv", "--system-site-packages", venv], env=env)
    return pathlib.Path(venv) / "bin" / "python"


def pip_install(python, target, jobs, builddir=None, env=None):
    command = [python, "-m", "pip", "install", "--no-build-isolation", "--no-index"]
    if jobs:
        command.append(f"--config-settings=compile-args=-j{jobs}")
    if builddir:
        # A kept build folder is reconfigured every time: meson-python leaves it as it was
        # when another Python built from the same tree last (its native file changed), and
        # would then install from a stale plan. A new one must not be: meson refuses to
        # reconfigure it, and meson-python tries whenever the native file it left in the
        # source tree matches, which it does after the build folder alone was removed.
        command.append(f"--config-settings=builddir={builddir}")
        if (pathlib.Path(builddir) / "meson-private" / "coredata.dat").exists():
            command.append("--config-settings=setup-args=--reconfigure")
        else:
            (pathlib.Path(target) / ".mesonpy-native-file.ini").unlink(missing_ok=True)
    run(command + [target], env=env)


def install(args):
    venv = pathlib.Path(args.venv)
    python = venv / "bin" / "python"
    if not python.exists():
        make_venv(venv)
    # Only its parent: meson-python reconfigures a build folder that exists, and meson
    # refuses to reconfigure an empty one.
    pathlib.Path(args.builddir).parent.mkdir(parents=True, exist_ok=True)
    pip_install(python, args.source, args.jobs, builddir=args.builddir)


def pytest(python, tests, cwd, env=None):
    run([python, "-m", "pytest", "-q", "-p", "no:cacheprovider", tests], env=env, cwd=cwd)


def test(args):
    venv = pathlib.Path(args.venv)
    pytest(venv / "bin" / "python", args.tests, venv.parent)


def sdist(args):
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    home = work / "home"
    home.mkdir(parents=True)
    env = dict(os.environ, HOME=str(home))
    env.pop("PYTHONPATH", None)
    run([sys.executable, "-m", "build", "--sdist", "--no-isolation", "--outdir", work / "dist", args.source], env=env)
    (archive,) = (work / "dist").glob("locmex-*.tar.gz")
    python = make_venv(work / "venv", env=env)
    pip_install(python, archive, args.jobs, env=env)
    with tarfile.open(archive) as tar:
        tar.extractall(work / "unpacked")
    (unpacked,) = (work / "unpacked").iterdir()
    # From a folder of its own, so that nothing but the installed package is importable.
    pytest(python, unpacked / "tests" / "python", home, env=env)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("install")
    p.add_argument("source")
    p.add_argument("venv")
    p.add_argument("builddir")
    p.add_argument("--jobs", type=int)
    p = sub.add_parser("test")
    p.add_argument("venv")
    p.add_argument("tests")
    p = sub.add_parser("sdist")
    p.add_argument("source")
    p.add_argument("work")
    p.add_argument("--jobs", type=int)
    args = parser.parse_args()
    try:
        {"install": install, "test": test, "sdist": sdist}[args.command](args)
    except subprocess.CalledProcessError as e:
        print(f"package_steps: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
