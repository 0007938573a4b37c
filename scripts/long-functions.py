#!/usr/bin/env python3
"""Lists the functions of a C++ tree that run to N lines or more (default 100).

Usage: scripts/long-functions.py [--lines N] [DIR ...]   (default DIR: src)

A function is a brace block opened outside any other function, after a closing
parenthesis (and qualifiers such as const, override, noexcept or a trailing
return type), that is neither a class, a struct, an enum nor a namespace. Lambdas
inside a function count as part of it. Lines are counted from the line that opens
the body to the one that closes it, both included. Exits 0 either way: the list is
for reading, not a gate.
"""
import argparse
import pathlib
import re
import sys

SOURCES = (".cpp", ".h", ".hpp", ".cc")
# What may stand between a parameter list's ')' and the body's '{'.
AFTER_PARAMETERS = re.compile(r"\)\s*(const|override|final|noexcept|mutable|->[^;{}]*|\s)*$")
# A member initialiser list ends in a brace or parenthesis group before the body.
INITIALISERS = re.compile(r"\)\s*:\s*[^;{}]*[)}]\s*$")
SCOPES = re.compile(r"\b(class|struct|union|enum|namespace)\b[^;(){}]*$")


def strip(text):
    """The text with comments, string and character literals blanked, lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def long_functions(path, least):
    text = strip(path.read_text(errors="replace"))
    found = []
    stack = []  # per open brace: (is a function body, its line, the function's name)
    line, start = 1, 0
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            before = text[start:i]
            inside = any(f for f, _, _ in stack)
            is_function = not inside and not SCOPES.search(before) and bool(
                AFTER_PARAMETERS.search(before) or INITIALISERS.search(before))
            stack.append((is_function, line, name_of(before) if is_function else ""))
            start = i + 1
        elif c == "}":
            if stack:
                is_function, opened, name = stack.pop()
                if is_function and line - opened + 1 >= least:
                    found.append((line - opened + 1, opened, name))
            start = i + 1
        elif c == ";":
            start = i + 1
    return found


def name_of(head):
    """The function's name: the first name followed by '(' in its head."""
    m = re.search(r"([A-Za-z_~][\w:~]*(?:operator\W+)?)\s*\(", head)
    return m.group(1) if m else "?"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, default=100)
    parser.add_argument("dirs", nargs="*", default=["src"])
    args = parser.parse_args()
    rows = []
    for d in args.dirs:
        root = pathlib.Path(d)
        for path in [root] if root.is_file() else sorted(root.rglob("*")):
            if path.suffix in SOURCES and path.is_file():
                rows += [(n, f"{path}:{at}", name) for n, at, name in long_functions(path, args.lines)]
    for n, where, name in sorted(rows, reverse=True):
        print(f"{n:5d}  {where}  {name}")
    if not rows:
        print(f"no function of {args.lines} lines or more")
    return 0


if __name__ == "__main__":
    sys.exit(main())
