"""The Python package's tests: run them against the installed package (see the README),
from the source tree or an unpacked source distribution."""

import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

try:
    import locmex  # noqa: F401
except ImportError as e:  # the source folder python/locmex has no extensions
    raise pytest.UsageError(f"locmex is not installed ({e}): pip install it first, as the README says") from None


@pytest.fixture(scope="session")
def root():
    return ROOT
