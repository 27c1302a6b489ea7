"""The workflow check on a small tree: the real workflow's shape passes, and each fault
it exists for is reported."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from workflow_check import check, m_functions, tree_folders  # noqa: E402

GOOD = """
on: [push]
jobs:
  a:
    runs-on: ubuntu-latest
    steps:
      - uses: actions/checkout@v4
      - run: bash .ci/run && ls build/release/locmex-*.zip
  b:
    needs: a
    runs-on: windows-latest
    steps:
      - uses: matlab-actions/setup-matlab@v2
        with:
          release: latest
      - uses: matlab-actions/run-command@v2
        with:
          command: addpath('tests/release'), test_zip_suite(pwd)
"""
FAULTS = [  # replaced text, replacement, a word of the report
    ("bash .ci/run", "bash .ci/runs", ".ci/runs"),
    ("addpath('tests/release')", "addpath('tests/releases')", "tests/releases"),
    ("test_zip_suite(pwd)", "test_zip_suites(pwd)", "test_zip_suites"),
    ("release: latest", "version: latest", "no input version"),
    ("needs: a", "needs: c", "needs c"),
    ("setup-matlab@v2", "setup-matlab@main", "not pinned"),
    ("    runs-on: windows-latest\n", "", "no runs-on"),
    ("on: [push]", "on: [push", "does not parse"),
]


class WorkflowCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        for path in (".ci/run", "tests/release/test_zip_suite.m"):
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            open(os.path.join(self.root, path), "w").close()

    def tearDown(self):
        self.tmp.cleanup()

    def problems(self, text):
        path = os.path.join(self.root, "w.yml")
        with open(path, "w") as f:
            f.write(text)
        return check(path, self.root, tree_folders(self.root), m_functions(self.root))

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
