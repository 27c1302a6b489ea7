"""The size check on small files: which blocks are functions and how long each is, braces
that are no code, and the limits with and without an allowance."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_size as ss  # noqa: E402

FUNCTIONS = [  # source, the (name, line of the brace, lines) of each function found
    ("int f(int a,\n      int b) {\n  return a + b;\n}\nvoid g() {}\n", [("f", 2, 2), ("g", 5, 0)]),
    # Namespaces and classes are looked into; their data is no function.
    ("namespace locmex {\nnamespace {\nconst int kT[] = {\n    1, 2};\nstd::vector<int> v{1, 2};\n"
     "struct S : Base {\n  int a{0};\n  enum class E { kA, kB };\n public:\n  int get() const { return a; }\n"
     "  S& operator=(const S& o) {\n    a = o.a;\n    return *this;\n  }\n};\n}  // namespace\n}\n",
     [("get", 10, 0), ("operator=", 11, 3)]),
    ('extern "C" {\nEMBEDDED_API void mxFree(void* p) {\n  std::free(p);\n}\n}\n', [("mxFree", 2, 2)]),
    # A lambda counts with the function that holds it.
    ("void run() {\n  auto step = [&](int k) {\n    use(k);\n  };\n  step(1);\n}\n", [("run", 1, 5)]),
    ("template <class T>\nstruct Box {\n  T get() { return t; }\n};\ntemplate <class T>\nT twice(T a) {\n"
     "  return a + a;\n}\n", [("get", 3, 0), ("twice", 6, 2)]),
    ("A::A(int x)\n    : x_{x}, y_{2} {\n  check();\n}\nauto B::size() const -> size_t {\n  return n;\n}\n"
     "bool operator()(int k) const noexcept {\n  return k;\n}\n",
     [("A::A", 2, 2), ("B::size", 5, 2), ("operator()", 8, 2)]),
    # Braces in comments, literals and directives are no code.
    ("#define OPEN {\n#define TWO \\\n  {\nvoid f() {  // }\n  /* { */ s = \"}\\\"{\";\n  c = '{';\n"
     "  n = 1'000'000;\n  r = R\"x(})x\";\n}\n", [("f", 4, 5)]),
]


class Functions(unittest.TestCase):
    def test_functions_and_their_lines(self):
        for source, expected in FUNCTIONS:
            with self.subTest(source=source):
                self.assertEqual(ss.functions(source), expected)

    def test_braces_that_do_not_match_are_told(self):
        for source, words in [("void f() {\n  if (x) {\n}\n", "line 1"), ("void f() {}\n}\n", "line 2"),
                              ('void f() { s = "a\n"; }\n', "literal"), ("/* {\n", "comment")]:
            with self.subTest(source=source), self.assertRaisesRegex(ss.ScanError, words):
                ss.functions(source)


def function_of(lines):
    return "void long_one() {\n" + "  step();\n" * (lines - 1) + "}\n"


class Limits(unittest.TestCase):
    def test_a_file_or_function_over_its_limit_fails_unless_allowed(self):
        long_file = "int x;\n" * (ss.MAX_FILE_LINES + 1)
        cases = [  # text, allowed, what the messages hold
            ("int x;\n" * ss.MAX_FILE_LINES, set(), []),
            (function_of(ss.MAX_FUNCTION_LINES), set(), []),
            (function_of(ss.MAX_FUNCTION_LINES + 1), set(), [f"a.cpp:1: long_one is {ss.MAX_FUNCTION_LINES + 1}"]),
            (long_file, set(), [f"a.cpp: {ss.MAX_FILE_LINES + 1} lines"]),
            (long_file + function_of(ss.MAX_FUNCTION_LINES + 1), {("a.cpp", None), ("a.cpp", "long_one")}, []),
            ("void f() {\n", set(), ["braces cannot be followed"]),
        ]
        for text, allowed, expected in cases:
            with self.subTest(expected=expected):
                left = set(allowed)
                problems = ss.problems_of("a.cpp", text, left)
                self.assertEqual(len(problems), len(expected), problems)
                for problem, words in zip(problems, expected):
                    self.assertIn(words, problem)
                self.assertEqual(left, set(), "an allowance that was used stays unused")

    def test_tests_and_build_folders_are_left_out(self):
        import tempfile
        with tempfile.TemporaryDirectory() as root:
            for rel in ["modules/a.cpp", "modules/a.h", "modules/tests/b.cpp", "tests/c.cpp", "build/d.cpp",
                        "build-gtest/include/e.h", ".git/f.cpp", "modules/notes.txt"]:
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                open(os.path.join(root, rel), "w").close()
            self.assertEqual(ss.sources(root), ["modules/a.cpp", "modules/a.h", "modules/tests/b.cpp"])


if __name__ == "__main__":
    unittest.main()
