"""The MATLAB-compatibility lint on small files: each Octave-only form is found at its
line and column, and the text of strings and comments, transposes, field names,
variables that share an Octave function's name and code behind an Octave test pass."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from matlab_lint import lint_text  # noqa: E402

REJECTED = [  # source, (line, column) of the first problem, a word of its message
    ("x = 1; # note\n", (1, 8), "'#'"),
    ("%{\n# inside\n%}\n#{\n%}\n", (4, 1), "'#{'"),
    ("if x != 1\n  y = 2;\nendif\n", (1, 6), "'!='"),
    ("if !x\nend\n", (1, 4), "'!'"),
    ("for k = 1:2\nendfor\n", (2, 1), "'endfor'"),
    ("function f\nendfunction\n", (2, 1), "'endfunction'"),
    ("try\n  x = 1;\ncatch\nend_try_catch\n", (4, 1), "'end_try_catch'"),
    ("unwind_protect\n  x = 1;\nunwind_protect_cleanup\n  y = 1;\nend_unwind_protect\n", (1, 1),
     "'unwind_protect'"),
    ("do\n  x = 1;\nuntil x\n", (1, 1), "'do'"),
    ("x++;\n", (1, 2), "'++'"),
    ("x += 2;\n", (1, 3), "'+='"),
    ("x -= 2;\n", (1, 3), "'-='"),
    ("y = 2 ** 3;\n", (1, 7), "'**'"),
    ("y = a + \\\n  b;\n", (1, 9), "backslash"),
    ("s = \"text\";\n", (1, 5), "double-quoted"),
    ("printf('%d\\n', 3);\n", (1, 1), "'printf'"),
    ("puts('a');\n", (1, 1), "'puts'"),
    ("fdisp(stdout, x);\n", (1, 1), "'fdisp'"),
    ("n = columns(x) + rows(x);\n", (1, 5), "'columns'"),
    ("n = numfields(s);\n", (1, 5), "'numfields'"),
    ("print_usage();\n", (1, 1), "'print_usage'"),
    ("v = OCTAVE_VERSION;\n", (1, 5), "'OCTAVE_VERSION'"),
    ("c = __octave_config_info__();\n", (1, 5), "internal"),
    # MATLAB takes Octave's branch's calls on the other side of the test.
    ("if ~exist('OCTAVE_VERSION', 'builtin')\n  fflush(stdout);\nend\n", (2, 3), "'fflush'"),
    ("function f\nend\nfunction g\n", (3, 1), "no 'end'"),
    ("x = 1;\nfunction g\n", (2, 1), "no 'end'"),
    ("function f\nif x\n  y = 1;\n", (2, 1), "'if' is not closed"),
]

ACCEPTED = [
    "x = 'a # b != c'; % \"quoted\" # and ++\n",
    "disp 'it''s # here'\n",
    "%{\n# x \"y\" endif\n%}\nx = 1;\n",
    "x = [1 2 ... # continued\n  3];\n",
    "y = a' + [b' 'c'] + x(end)' + {d}' + e.';\n",
    "switch s\n  case 'a'\n    y = 1;\n  otherwise\n    y = 2;\nend\n",
    "[c, rows] = find(a);\ny = rows + s.columns;\n",
    "function f(columns)\ny = columns;\n",
    "function f\nx = 1;\nfunction g\ny = 2;\n",
    "if exist('OCTAVE_VERSION', 'builtin')\n  fflush(stdout);\nelse\n  drawnow;\nend\n",
    "if ~exist('OCTAVE_VERSION', 'builtin')\n  drawnow;\nelse\n  fflush(stdout);\nend\n",
    "fprintf(1, '%d\\n', x ~= y);\n",
    # Octave's package system runs this file alone.
    "pkg('load', 'locmex');\nconfirm_recursive_rmdir(false);\n",
]


class MatlabLint(unittest.TestCase):
    def test_rejected(self):
        for source, where, word in REJECTED:
            with self.subTest(source=source):
                problems = lint_text(source)
                self.assertTrue(problems, "nothing found")
                self.assertEqual(problems[0][:2], where, problems)
                self.assertIn(word, problems[0][2])

    def test_accepted(self):
        for source in ACCEPTED:
            with self.subTest(source=source):
                self.assertEqual(lint_text(source), [])


if __name__ == "__main__":
    unittest.main()
