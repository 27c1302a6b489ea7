"""The workflow check on a small tree: the real workflow's shape passes, and each fault
it exists for is reported."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from workflow_check import check, m_functions, module_table, tree_folders  # noqa: E402

GOOD = """
on: [push]
jobs:
  a:
    runs-on: ubuntu-latest
    steps:
      - uses: actions/checkout@v4
      - run: bash .ci/run && ls build/release/locmex-*.zip
      - uses: actions/upload-artifact@v4
        with:
          name: zip
          path: build/release/locmex-*.zip
  b:
    needs: a
    strategy:
      matrix:
        include:
          - os: windows-latest
            mexext: mexw64
    runs-on: ${{ matrix.os }}
    env:
      LOCMEX_TEST_MODULES: pix_bin,voxbin
    steps:
      - uses: actions/download-artifact@v4
        with:
          name: zip
      - uses: matlab-actions/setup-matlab@v2
        with:
          release: latest
      - uses: matlab-actions/run-command@v2
        with:
          command: assert(strcmp(mexext, '${{ matrix.mexext }}')), addpath('tests/release'), test_zip_suite(pwd)
"""
FAULTS = [  # replaced text, replacement, a word of the report
    ("bash .ci/run", "bash .ci/runs", ".ci/runs"),
    ("addpath('tests/release')", "addpath('tests/releases')", "tests/releases"),
    ("test_zip_suite(pwd)", "test_zip_suites(pwd)", "test_zip_suites"),
    ("needs: a", "needs: c", "needs c"),
    ("needs: a", "needs: b", "waits for itself"),
    ("needs: a", "needs: []", "artifact zip"),
    ("          name: zip\n      - uses: matlab", "          name: the-zip\n      - uses: matlab", "artifact the-zip"),
    ("matrix.mexext", "matrix.ext", "matrix.ext"),
    ("mexext: mexw64", "mexext: mexw65", "mexext mexw65"),
    ("pix_bin,voxbin", "pix_bin,vox_bin", "vox_bin"),
    ("setup-matlab@v2", "setup-matlab@main", "not an action pinned"),
    ("- run: bash .ci/run", "- uses: x/y@v1\n        run: bash .ci/run", "exactly one of"),
    ("- run: bash .ci/run && ls build/release/locmex-*.zip", "- run: bash .ci/run\n        with: {a: 1}",
     "with is for uses"),
    ("    runs-on: ${{ matrix.os }}\n", "", "no runs-on"),
    ("on: [push]", "on: [push", "does not parse"),
]
TABLE = """# target function build level
pix_bin   pix_bin   mexw64 700
voxbin    voxbin    mexw64 700
"""


class WorkflowCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        for path, text in ((".ci/run", ""), ("tests/release/test_zip_suite.m", ""), ("modules.tsv", TABLE)):
            os.makedirs(os.path.dirname(os.path.join(self.root, path)) or self.root, exist_ok=True)
            with open(os.path.join(self.root, path), "w") as f:
                f.write(text)

    def tearDown(self):
        self.tmp.cleanup()

    def problems(self, text):
        path = os.path.join(self.root, "w.yml")
        with open(path, "w") as f:
            f.write(text)
        return check(path, self.root, tree_folders(self.root), m_functions(self.root), module_table(self.root))

    def test_good(self):
        self.assertEqual(self.problems(GOOD), [])

    def test_faults(self):
        for old, new, word in FAULTS:
            with self.subTest(fault=new):
                self.assertIn(old, GOOD)
                problems = self.problems(GOOD.replace(old, new))
                self.assertTrue(any(word in p for p in problems), problems)


if __name__ == "__main__":
    unittest.main()
