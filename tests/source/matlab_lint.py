"""Rejects what Octave accepts and MATLAB does not, in every .m file below ROOT (build
folders and hidden folders left out): '#' comments, '!' and '!=', Octave's block ends
(endif, endfunction, ...), do-until and unwind_protect, '++' and the compound
assignments, '**', backslash continuations, double-quoted strings, Octave-only
functions, and a file that ends some functions with 'end' and not others.
Strings and comments are skipped by a small tokenizer, so their text never matches.
Usage: matlab_lint.py ROOT...  Prints file:line:column: message; exits 1 on any."""

import os
import re
import sys

OCTAVE_KEYWORDS = {
    "endif", "endfor", "endparfor", "endwhile", "endswitch", "endfunction", "end_try_catch",
    "end_unwind_protect", "unwind_protect", "unwind_protect_cleanup", "endclassdef",
    "endmethods", "endproperties", "endevents", "endenumeration", "do", "until",
}
# Functions and variables MATLAB does not have. A name the file assigns is its own
# variable, and a field name (after '.') is no call.
OCTAVE_FUNCTIONS = {
    "printf", "puts", "fputs", "fdisp", "fflush", "stdout", "stderr", "columns", "rows",
    "numfields", "print_usage", "nthargout", "isargout", "merge", "ifelse", "postpad",
    "prepad", "lookup", "unlink", "argv", "program_name", "program_invocation_name",
    "OCTAVE_VERSION", "OCTAVE_HOME", "confirm_recursive_rmdir", "mkoctfile", "pkg",
    "crash_dumps_octave_core", "page_screen_output", "suppress_verbose_help_message",
}
# Octave's package system runs a file that calls pkg, or that its hooks and tests
# call: such a file is for Octave alone, though its syntax still has to be MATLAB's.
PACKAGE_FUNCTION = "pkg"
BLOCK_OPENERS = {"if", "for", "parfor", "while", "switch", "try", "function", "classdef",
                 "methods", "properties", "events", "enumeration", "spmd"}
# After these a quote opens a string, as after an operator.
NOT_VALUES = BLOCK_OPENERS | {"elseif", "else", "case", "otherwise", "catch", "return",
                              "break", "continue", "global", "persistent"}
GUARD = re.compile(r"^exist\('OCTAVE_VERSION','builtin'\)(~=0)?$")
NEGATED_GUARD = re.compile(r"^(~exist\('OCTAVE_VERSION','builtin'\)|exist\('OCTAVE_VERSION','builtin'\)==0)$")
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
NUMBER = re.compile(r"(\d+\.?\d*|\.\d+)([eEdD][+-]?\d+)?[ij]?")
BAD_OPERATORS = {"++": "'++' (write x = x + 1)", "--": "'--' (write x = x - 1)",
                 "+=": "'+=' (write x = x + y)", "-=": "'-=' (write x = x - y)",
                 "*=": "'*=' (write x = x * y)", "/=": "'/=' (write x = x / y)",
                 "^=": "'^=' (write x = x ^ y)", "**": "'**' (write ^)",
                 "!=": "'!=' (write ~=)"}


class Token:
    __slots__ = ("kind", "text", "line", "col")

    def __init__(self, kind, text, line, col):
        self.kind, self.text, self.line, self.col = kind, text, line, col


def tokenize(text, report):
    """Tokens of kinds name, number, string, op and end (end of a statement line); comments
    and continuations produce none."""
    tokens = []
    depth = 0  # brackets open: a newline inside them ends no statement
    block_comment = 0
    for lineno, line in enumerate(text.split("\n"), 1):
        stripped = line.strip()
        if stripped in ("%{", "#{"):
            if stripped == "#{":
                report(lineno, line.index("#") + 1, "'#{' block comment (write %{)")
            block_comment += 1
            continue
        if block_comment:
            if stripped in ("%}", "#}"):
                block_comment -= 1
            continue
        i, n = 0, len(line)
        space = True
        continued = False
        while i < n:
            c = line[i]
            if c in " \t\r":
                i += 1
                space = True
                continue
            col = i + 1
            prev = tokens[-1] if tokens and tokens[-1].kind != "end" else None
            if c == "%":
                break
            if c == "#":
                report(lineno, col, "'#' comment (write %)")
                break
            if line.startswith("...", i):
                continued = True
                break
            if c == "'":
                value_before = prev is not None and (
                    prev.kind == "number" or
                    (prev.kind == "name" and prev.text not in NOT_VALUES and
                     (prev.text != "end" or depth > 0)) or
                    (prev.kind == "op" and prev.text in (")", "]", "}", "'", ".'")))
                # Inside brackets a space separates elements: [a 'b'] holds a string. Outside,
                # "disp 'x'" is command syntax when the name starts the statement.
                command = prev is not None and prev.kind == "name" and space and (
                    len(tokens) == 1 or tokens[-2].kind == "end" or
                    (tokens[-2].kind == "op" and tokens[-2].text in (",", ";"))) and depth == 0
                if value_before and not (space and depth > 0) and not command:
                    tokens.append(Token("op", "'", lineno, col))
                    i += 1
                else:
                    j = i + 1
                    while True:
                        k = line.find("'", j)
                        if k < 0:
                            report(lineno, col, "unterminated string")
                            j = n
                            break
                        if line.startswith("''", k):
                            j = k + 2
                            continue
                        j = k + 1
                        break
                    tokens.append(Token("string", line[i + 1:j - 1], lineno, col))
                    i = j
            elif c == '"':
                report(lineno, col, "double-quoted string (write 'text' or sprintf)")
                j = i + 1
                while j < n and line[j] != '"':
                    j += 2 if line[j] == "\\" or line.startswith('""', j) else 1
                tokens.append(Token("string", line[i + 1:j], lineno, col))
                i = j + 1
            elif IDENT.match(line, i):
                m = IDENT.match(line, i)
                tokens.append(Token("name", m.group(), lineno, col))
                i = m.end()
            elif NUMBER.match(line, i):
                m = NUMBER.match(line, i)
                tokens.append(Token("number", m.group(), lineno, col))
                i = m.end()
            else:
                two = line[i:i + 2]
                if two in BAD_OPERATORS:
                    report(lineno, col, BAD_OPERATORS[two])
                    tokens.append(Token("op", two, lineno, col))
                    i += 2
                elif c == "!":
                    report(lineno, col, "'!' (write ~)")
                    tokens.append(Token("op", "~", lineno, col))
                    i += 1
                elif c == "\\" and not line[i + 1:].strip():
                    report(lineno, col, "backslash continuation (write ...)")
                    continued = True
                    break
                else:
                    op = two if two in ("==", "~=", "<=", ">=", "&&", "||", ".*", "./", ".^", ".\\", ".'") else c
                    if op in "([{":
                        depth += 1
                    elif op in ")]}":
                        depth = max(0, depth - 1)
                    tokens.append(Token("op", op, lineno, col))
                    i += len(op)
            space = False
        if not continued and depth == 0:
            tokens.append(Token("end", "", lineno, len(line) + 1))
    return tokens


def statements(tokens):
    """Splits the tokens at line ends and at top-level ',' and ';'."""
    current, depth = [], 0
    for t in tokens:
        if t.kind == "op" and t.text in "([{":
            depth += 1
        elif t.kind == "op" and t.text in ")]}":
            depth = max(0, depth - 1)
        if t.kind == "end" or (depth == 0 and t.kind == "op" and t.text in (",", ";")):
            if current:
                yield current
            current = []
        else:
            current.append(t)
    if current:
        yield current


def assigned_names(stmts):
    """Names the file defines: function names, inputs and outputs, loop variables and
    the targets of assignments."""
    names = set()
    for s in stmts:
        first = s[0]
        if first.kind == "name" and first.text == "function":
            names.update(t.text for t in s if t.kind == "name")
            continue
        if first.kind == "name" and first.text in ("for", "parfor", "global", "persistent"):
            names.update(t.text for t in s[1:2] if t.kind == "name")
            if first.text in ("global", "persistent"):
                names.update(t.text for t in s if t.kind == "name")
            continue
        eq = next((k for k, t in enumerate(s) if t.kind == "op" and t.text == "="), None)
        if eq is None:
            continue
        if first.kind == "name":
            names.add(first.text)
        elif first.kind == "op" and first.text == "[":
            names.update(t.text for t in s[:eq] if t.kind == "name")
    return names


def condition_text(stmt):
    return "".join(("'%s'" % t.text) if t.kind == "string" else t.text for t in stmt[1:])


def lint_text(text):
    problems = []

    def report(line, col, message):
        problems.append((line, col, message))

    tokens = tokenize(text, report)
    stmts = list(statements(tokens))
    variables = assigned_names(stmts)
    package_file = any(t.kind == "name" and t.text == PACKAGE_FUNCTION and t.text not in variables
                       for t in tokens)
    # The block stack: [keyword, Octave-only code allowed here, allowed after else, opener].
    stack = []
    functions_ended = 0
    script = bool(stmts) and not (stmts[0][0].kind == "name" and stmts[0][0].text == "function")
    for s in stmts:
        first = s[0]
        for k, t in enumerate(s):
            if t.kind != "name":
                continue
            after_dot = k > 0 and s[k - 1].kind == "op" and s[k - 1].text == "."
            if after_dot:
                continue
            if t.text in OCTAVE_KEYWORDS:
                instead = ("try/catch" if t.text.startswith("unwind") else
                           "while" if t.text in ("do", "until") else "end")
                report(t.line, t.col, "'%s' is Octave's alone (write %s)" % (t.text, instead))
            elif t.text in OCTAVE_FUNCTIONS and t.text not in variables and not package_file:
                guarded = any(block[1] for block in stack)
                if not guarded:
                    report(t.line, t.col, "'%s' is Octave's alone (outside an "
                           "exist('OCTAVE_VERSION', 'builtin') test)" % t.text)
            elif re.fullmatch(r"__\w+__", t.text):
                report(t.line, t.col, "'%s' is an Octave internal" % t.text)
        if first.kind != "name":
            continue
        word = first.text
        if word in BLOCK_OPENERS:
            allowed = False
            if word == "if":
                cond = condition_text(s)
                allowed = bool(GUARD.match(cond))
                stack.append(["if", allowed, bool(NEGATED_GUARD.match(cond)), first])
            else:
                stack.append([word, False, False, first])
        elif word in ("else", "elseif") and stack and stack[-1][0] == "if":
            negated = stack[-1][2]
            stack[-1][1] = negated and word == "else"
            stack[-1][2] = False
        elif word == "end" or (word.startswith("end") and word in OCTAVE_KEYWORDS):
            if not stack:
                report(first.line, first.col, "'end' closes no block")
            else:
                if stack.pop()[0] == "function":
                    functions_ended += 1
    unended = [b for b in stack if b[0] == "function"]
    unclosed = [b for b in stack if b[0] != "function"]
    if unclosed:
        report(unclosed[0][3].line, unclosed[0][3].col, "'%s' is not closed by 'end'" % unclosed[0][0])
    elif unended and (functions_ended or script):
        report(unended[0][3].line, unended[0][3].col,
               "this function has no 'end' and others do, or it is in a script (MATLAB "
               "needs all or none of a file's functions ended, in a script all)")
    return sorted(problems)


def m_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build", "_build")))
        for name in sorted(files):
            if name.endswith(".m"):
                yield os.path.join(folder, name)


def main():
    count = 0
    failed = 0
    for root in sys.argv[1:]:
        for path in m_files(root):
            count += 1
            with open(path, encoding="utf-8") as f:
                problems = lint_text(f.read())
            for line, col, message in problems:
                print("%s:%d:%d: %s" % (os.path.relpath(path, root), line, col, message))
            failed += bool(problems)
    print("%d .m files, %d with Octave-only code" % (count, failed))
    return 1 if failed or not count else 0


if __name__ == "__main__":
    sys.exit(main())
