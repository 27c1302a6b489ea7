"""Keeps the C++ sources small enough to read: no file outside tests/ passes MAX_FILE_LINES
lines and no function passes MAX_FUNCTION_LINES (from the line of its opening brace to
that of its closing one, as clang-tidy's readability-function-size counts).

  source_size.py SOURCE

Reads the tree's clang-formatted code by brace depth, with comments, literals and
preprocessor lines blanked: a block is a function when what comes before its brace ends
in a parameter list, and namespaces, extern "C" and classes are looked into. Build folders
(build*, _build*), hidden ones and tests/ are left out. Exit status 1, naming each file
and function over its limit, or an entry of ALLOWED that is no longer needed."""

import os
import re
import sys

MAX_FILE_LINES = 600
MAX_FUNCTION_LINES = 120
SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp")

# Being split on branches of their own: each entry goes when its branch is merged.
ALLOWED = {
}


# What follows the braces of a member initialised with them, before the body.
MEMBER_INITIALISER = re.compile(r"\s*[,{]")


class ScanError(Exception):
    pass


def blank(text):
    """text with comments, string and character literals and preprocessor lines replaced
    by spaces (a literal keeps its quotes), so that every brace left is code; lines stay
    where they were."""
    out, k, n = [], 0, len(text)
    line_start = True
    while k < n:
        c = text[k]
        if line_start and c == "#":
            end = k
            while True:  # a directive runs on over lines ending in a backslash
                nl = text.find("\n", end)
                if nl < 0:
                    nl = n
                if not text[end:nl].rstrip().endswith("\\") or nl == n:
                    break
                end = nl + 1
            out.append(re.sub(r"[^\n]", " ", text[k:nl]))
            k = nl
            continue
        if c == "\n":
            line_start = True
            out.append(c)
            k += 1
            continue
        if not c.isspace():
            line_start = False
        two = text[k:k + 2]
        if two == "//":
            nl = text.find("\n", k)
            nl = n if nl < 0 else nl
            out.append(" " * (nl - k))
            k = nl
        elif two == "/*":
            end = text.find("*/", k + 2)
            if end < 0:
                raise ScanError("a comment is not closed")
            out.append(re.sub(r"[^\n]", " ", text[k:end + 2]))
            k = end + 2
        elif c == "R" and text[k + 1:k + 2] == '"' and not (k and (text[k - 1].isalnum() or text[k - 1] == "_")):
            open_paren = text.find("(", k)
            delimiter = text[k + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            if open_paren < 0 or end < 0:
                raise ScanError("a raw string is not closed")
            end += len(delimiter) + 2
            out.append('"' + re.sub(r"[^\n]", " ", text[k + 1:end - 1]) + '"')
            k = end
        elif c == '"' or (c == "'" and not (k and (text[k - 1].isalnum() or text[k - 1] == "_"))):
            end = k + 1  # a ' after a digit or a letter is a digit separator or a prefix's end
            while end < n and text[end] != c:
                if text[end] == "\n":
                    raise ScanError("a literal runs past the end of its line")
                end += 2 if text[end] == "\\" else 1
            out.append(c + " " * (end - k - 1) + c)
            k = end + 1
        else:
            out.append(c)
            k += 1
    return "".join(out)


def strip_templates(head):
    """head without its template parameter lists ('template <...>')."""
    while True:
        m = re.search(r"\btemplate\s*<", head)
        if not m:
            return head
        depth, k = 1, m.end()
        while k < len(head) and depth:
            depth += {"<": 1, ">": -1}.get(head[k], 0)
            k += 1
        head = head[:m.start()] + " " + head[k:]


def kind_of(head):
    """What a brace opens after head, the code since the last ';', '{' or '}': 'scope' (a
    namespace, extern "C", a class: its functions are looked for), 'function' or 'data'."""
    head = strip_templates(re.sub(r"\[\[.*?\]\]", " ", head)).strip()
    if re.match(r"^(inline\s+)?namespace\b", head) or re.match(r'^extern\s*"\s*"$', head):
        return "scope"
    before_call = head.split("(")[0]
    if re.search(r"\b(class|struct|union|enum)\b", before_call) and "=" not in before_call:
        return "scope"
    unnamed_operator = re.sub(r"\boperator\s*[^\s(]*\s*\(", "operator(", head)
    depth, assigned = 0, False
    for ch in unnamed_operator:
        depth += {"(": 1, ")": -1}.get(ch, 0)
        assigned = assigned or (ch == "=" and depth == 0)
    if "(" in head and ")" in head and not assigned:
        return "function"
    return "data"


def function_name(head):
    m = re.search(r"((?:[A-Za-z_]\w*\s*::\s*)*~?(?:operator\s*(?:\(\)|[^\s(]+)|[A-Za-z_]\w*))\s*\(",
                  re.sub(r"\b(decltype|alignas|noexcept|__attribute__)\s*\(", "(", strip_templates(head)))
    return re.sub(r"\s+", "", m.group(1)) if m else "?"


def matching_braces(code):
    """Each '{' of code by position: the position of its '}'."""
    match, open_at, line = {}, [], 1
    for k, c in enumerate(code):
        if c == "\n":
            line += 1
        elif c == "{":
            open_at.append((k, line))
        elif c == "}":
            if not open_at:
                raise ScanError(f"line {line}: a '}}' closes nothing")
            match[open_at.pop()[0]] = k
    if open_at:
        raise ScanError(f"line {open_at[-1][1]}: a '{{' is not closed")
    return match


def functions(text):
    """(name, line of its opening brace, lines from there to its closing brace) of each
    function of a C++ text."""
    code = blank(text)
    match = matching_braces(code)
    found = []
    head, k = [], 0
    while k < len(code):
        c = code[k]
        if c == "{":
            end = match[k]
            if MEMBER_INITIALISER.match(code, end + 1):
                # A member initialised with braces before the body: part of the head.
                head.append(code[k:end + 1])
                k = end + 1
                continue
            h = "".join(head)
            head = []
            kind = kind_of(h)
            if kind == "scope":  # its functions are looked for
                k += 1
                continue
            if kind == "function":
                start = code.count("\n", 0, k) + 1
                found.append((function_name(h), start, code.count("\n", k, end)))
            k = end + 1
            continue
        if c in "};":
            head = []
        else:
            head.append(c)
        k += 1
    return found


def sources(root):
    """The C++ files of the tree, relative to root, in order."""
    found = []
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs if not (d.startswith((".", "build", "_build", "__pycache__"))
                                                 or (rel == "." and d == "tests")))
        found += [os.path.normpath(os.path.join(rel, f)).replace(os.sep, "/") for f in files if f.endswith(SUFFIXES)]
    return sorted(found)


def problems_of(path, text, allowed):
    """What passes a limit in one file, unless allowed holds it ((path, None) for the file,
    (path, name) for a function); the entries of allowed it used are taken out of it."""
    problems = []
    lines = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
    if lines > MAX_FILE_LINES:
        if (path, None) in allowed:
            allowed.discard((path, None))
        else:
            problems.append(f"{path}: {lines} lines (at most {MAX_FILE_LINES}): split it by job")
    try:
        found = functions(text)
    except ScanError as e:
        return problems + [f"{path}: {e}: the braces cannot be followed"]
    for name, start, length in found:
        if length <= MAX_FUNCTION_LINES:
            continue
        if (path, name) in allowed:
            allowed.discard((path, name))
        else:
            problems.append(f"{path}:{start}: {name} is {length} lines (at most {MAX_FUNCTION_LINES}): "
                            "make it a short driver over named steps")
    return problems


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    root = argv[1]
    files = sources(root)
    unused = set(ALLOWED)
    problems = []
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            problems += problems_of(path, f.read(), unused)
    for path, name in sorted(unused, key=str):
        problems.append(f"{path}: {name or 'the file'} is within its limit now: take its entry out of ALLOWED")
    for p in problems:
        print("source_size: " + p, file=sys.stderr)
    if problems:
        return 1
    print(f"source_size: {len(files)} files within {MAX_FILE_LINES} lines, their functions within "
          f"{MAX_FUNCTION_LINES}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
