"""The Python package compiles each module from the sources CMake does: python/meson.build
repeats the source lists of modules/*/CMakeLists.txt, and a file added to one list and not
the other would otherwise show only as a link or import failure.

  package_sources.py MANIFEST BUILDDIR SOURCE

MANIFEST, CMake's side: one line per extension of the package, its name, the CMake target
it mirrors and that target's sources (a module's with those of the cores it links),
relative to the source tree SOURCE. BUILDDIR: the meson build folder the package was built
in. meson introspect names the extensions; build.ninja tells the static libraries each one
links and the files they are compiled from. The binding's own files (python/) are left
out. Exit status 1, naming each module and the files that differ, when they do."""

import json
import os
import shutil
import subprocess
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")


def ninja_lines(text):
    """The lines of a build.ninja with the continuations ('$' ending a line) joined."""
    lines, pending = [], ""
    for line in text.split("\n"):
        trailing = len(line) - len(line.rstrip("$"))
        if trailing % 2:
            pending += line[:-1]
            continue
        lines.append(pending + (line.lstrip() if pending else line))
        pending = ""
    return lines


def ninja_tokens(line):
    """The paths of a build line and its ':', '|', '||' and '|@', with the escapes undone."""
    tokens, current, k = [], [], 0
    while k < len(line):
        c = line[k]
        if c == "$" and k + 1 < len(line):
            current.append(line[k + 1])  # '$ ', '$:' and '$$'
            k += 2
            continue
        if c in " :":
            if current:
                tokens.append("".join(current))
                current = []
            if c == ":":
                tokens.append(":")
        else:
            current.append(c)
        k += 1
    if current:
        tokens.append("".join(current))
    return tokens


def ninja_edges(text):
    """Each output of a build.ninja: the explicit and implicit inputs of its build line."""
    edges = {}
    for line in ninja_lines(text):
        if not line.startswith("build "):
            continue
        tokens = ninja_tokens(line[len("build "):])
        colon = tokens.index(":")
        outputs = [t for t in tokens[:colon] if t != "|"]
        inputs = []
        for t in tokens[colon + 2:]:  # after the rule
            if t in ("||", "|@"):
                break  # order-only inputs and validations go into no file
            if t != "|":
                inputs.append(t)
        for out in outputs:
            edges[out] = inputs
    return edges


def compiled_files(edges, target):
    """The source files whose objects end up in target, following the build lines."""
    found, seen, todo = set(), set(), [target]
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        if path in edges:
            todo.extend(edges[path])
        elif path.endswith(SOURCE_SUFFIXES):
            found.add(path)
    return found


def meson_side(targets, ninja_text, builddir, source):
    """Extension name -> the files outside python/ that meson compiles into it."""
    edges = ninja_edges(ninja_text)
    source = os.path.realpath(source)
    result = {}
    for t in targets:
        if t["type"] != "shared module":
            continue
        outputs = t["filename"] if isinstance(t["filename"], list) else [t["filename"]]
        files = set()
        for output in outputs:
            for f in compiled_files(edges, os.path.relpath(output, builddir)):
                f = os.path.relpath(os.path.realpath(os.path.join(builddir, f)), source).replace(os.sep, "/")
                if not f.startswith("python/"):
                    files.add(f)
        result[t["name"].split(".")[0]] = files
    return result


def cmake_side(manifest_text):
    """Extension name -> (the CMake target it mirrors, that target's files)."""
    result = {}
    for line in manifest_text.splitlines():
        words = line.split()
        if words:
            result[words[0]] = (words[1], set(words[2:]))
    return result


def differences(meson, cmake):
    """One message per extension whose files differ from its CMake target's."""
    problems = []
    for name in sorted(set(meson) | set(cmake)):
        if name not in cmake:
            problems.append(f"the package's extension {name} has no CMake target to compare with: give it a line "
                            "in the manifest of tests/python/CMakeLists.txt")
            continue
        target, wanted = cmake[name]
        if name not in meson:
            problems.append(f"{target}: the package has no extension {name} (python/meson.build)")
            continue
        lines = [f"{target}: the package's extension {name} compiles other files than CMake's {target}"]
        only_meson, only_cmake = sorted(meson[name] - wanted), sorted(wanted - meson[name])
        if only_meson:
            lines.append("  only python/meson.build compiles " + " ".join(only_meson))
        if only_cmake:
            lines.append("  only CMake compiles " + " ".join(only_cmake))
        if only_meson or only_cmake:
            problems.append("\n".join(lines))
    return problems


def introspect(builddir):
    meson = os.environ.get("MESON") or shutil.which("meson")
    if not meson:
        sys.exit("package_sources: no meson on the path (Debian: meson)")
    out = subprocess.run([meson, "introspect", "--targets", builddir], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"package_sources: meson introspect {builddir} failed:\n{out.stderr}")
    return json.loads(out.stdout)


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    manifest, builddir, source = argv[1:]
    with open(manifest, encoding="utf-8") as f:
        cmake = cmake_side(f.read())
    with open(os.path.join(builddir, "build.ninja"), encoding="utf-8") as f:
        ninja_text = f.read()
    meson = meson_side(introspect(builddir), ninja_text, builddir, source)
    problems = differences(meson, cmake)
    for p in problems:
        print("package_sources: " + p, file=sys.stderr)
    if problems:
        return 1
    print(f"package_sources: {len(cmake)} extensions compile the files of their CMake targets")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
