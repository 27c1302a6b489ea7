"""The check that holds the package's extensions to CMake's source lists
(package_sources.py), on a small build.ninja of the shape meson writes."""

import package_sources as ps

# An extension linking two static libraries, one path with an escaped space, a
# continued line, and order-only and validation inputs that compile into nothing.
NINJA = """\
rule cpp_COMPILER
  command = c++ $ARGS -c $in -o $out
build python/libcore.a.p/lap.cpp.o: cpp_COMPILER ../../../modules/pair_solve/lap.cpp || gen.h
build python/libcore.a.p/two$ words.cpp.o: cpp_COMPILER ../../../modules/pair_solve/two$ words.cpp
build python/libcore.a: cpp_STATIC_LINKER python/libcore.a.p/lap.cpp.o $
    python/libcore.a.p/two$ words.cpp.o
build python/libgateway.a.p/pair_solve.cpp.o: cpp_COMPILER ../../../modules/pair_solve/pair_solve.cpp
build python/libgateway.a: cpp_STATIC_LINKER python/libgateway.a.p/pair_solve.cpp.o
build python/libhost.a.p/py_host.cpp.o: cpp_COMPILER ../../../python/host/py_host.cpp
build python/libhost.a: cpp_STATIC_LINKER python/libhost.a.p/py_host.cpp.o
build python/_pair_solve.so.p/gateway_module.cpp.o: cpp_COMPILER ../../../python/host/gateway_module.cpp
build python/_pair_solve.so: cpp_LINKER python/_pair_solve.so.p/gateway_module.cpp.o $
    | python/libgateway.a python/libcore.a python/libhost.a || other.so |@ lint.stamp
build other.so: cpp_LINKER ../../../modules/other.cpp
build lint.stamp: phony ../../../modules/lint.cpp
"""


def test_ninja_tokens_undo_the_escapes():
    assert ps.ninja_tokens("a$ b$:c d: rule e$$f | g") == ["a b:c", "d", ":", "rule", "e$f", "|", "g"]


def test_an_extension_holds_what_its_libraries_are_compiled_from(tmp_path):
    source = tmp_path / "src"
    builddir = source / "build" / "python" / "meson"
    builddir.mkdir(parents=True)
    targets = [
        {"type": "static library", "name": "core", "filename": [str(builddir / "python/libcore.a")]},
        {"type": "shared module", "name": "_pair_solve.cpython-311-x86_64-linux-gnu",
         "filename": [str(builddir / "python/_pair_solve.so")]},
    ]
    got = ps.meson_side(targets, NINJA, str(builddir), str(source))
    assert got == {"_pair_solve": {"modules/pair_solve/lap.cpp", "modules/pair_solve/two words.cpp",
                                   "modules/pair_solve/pair_solve.cpp"}}


MANIFEST = "_pair_solve pair_solve modules/pair_solve/pair_solve.cpp modules/pair_solve/lap.cpp\n"

DIFFERENCES = [  # meson's side, the words each message must hold (none: no message)
    ({"_pair_solve": {"modules/pair_solve/pair_solve.cpp", "modules/pair_solve/lap.cpp"}}, []),
    ({"_pair_solve": {"modules/pair_solve/pair_solve.cpp"}},
     [["pair_solve:", "only CMake compiles modules/pair_solve/lap.cpp"]]),
    ({"_pair_solve": {"modules/pair_solve/pair_solve.cpp", "modules/pair_solve/lap.cpp", "modules/x.cpp"}},
     [["pair_solve:", "only python/meson.build compiles modules/x.cpp"]]),
    ({}, [["pair_solve:", "no extension _pair_solve"]]),
    ({"_pair_solve": {"modules/pair_solve/pair_solve.cpp", "modules/pair_solve/lap.cpp"}, "_extra": set()},
     [["_extra", "no CMake target"]]),
]


def test_each_module_that_differs_is_named_with_its_files():
    cmake = ps.cmake_side(MANIFEST)
    for meson, expected in DIFFERENCES:
        problems = ps.differences(meson, cmake)
        assert len(problems) == len(expected), (meson, problems)
        for problem, words in zip(problems, expected):
            for w in words:
                assert w in problem, (meson, problem)
