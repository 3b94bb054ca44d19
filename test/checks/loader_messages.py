#!/usr/bin/env python3
"""Checks the README's Troubleshooting list against the loader's messages, both ways.

Every message the loader gives is a template in one file, the catalogue of its messages (LoaderMessages.java): a
fail("...") for a failure, a fill("...") for the reason a file or folder is refused, each written as string literals
joined by +, then its parts bound by name ("name", value, ...). The README's "## Troubleshooting" section lists each
as an item that starts with the template in backticks. Every template must be listed, every listed one must be a
template, each must bind every part it names and nothing else, and the loader's other files must build no message
text of their own.
    loader_messages.py <README.md> <folder of the loader's sources>
With --list it prints the templates and exits.
"""
import pathlib
import re
import sys

CATALOGUE = "LoaderMessages.java"
CALL = re.compile(r'\b(fail|fill)\(\s*((?:"(?:[^"\\]|\\.)*"\s*\+?\s*)+)[,)]')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


PART = re.compile(r"<([a-z]+)>")


def arguments(source, start):
    """The arguments of the call whose list ends after source[start:], split at its top-level commas."""
    args, depth, begin, i, quoted = [], 0, start, start, False
    while i < len(source):
        c = source[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return args + [source[begin:i]]
            depth -= 1
        elif c == "," and depth == 0:
            args.append(source[begin:i])
            begin = i + 1
        i += 1
    return args


def templates(source, problems=None):
    found = []
    for m in CALL.finditer(source):
        text = "".join(LITERAL.findall(m.group(2))).encode().decode("unicode_escape")
        found.append(text)
        if problems is None:
            continue
        bindings = [a.strip() for a in arguments(source, m.start(2))[1:]]
        names = [LITERAL.fullmatch(b).group(1) if LITERAL.fullmatch(b) else b for b in bindings[0::2]]
        if len(bindings) % 2 or set(names) != set(PART.findall(text)) or len(names) != len(set(names)):
            problems.append(f"`{text}` binds {names}, not each of its parts once")
    return found


def listed(readme):
    section = re.search(r"^## Troubleshooting\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
    if not section:
        sys.exit("README: no '## Troubleshooting' section")
    return re.findall(r"^- `([^`]+)`", section.group(1), re.M)


def main():
    args = [a for a in sys.argv[1:] if a != "--list"]
    folder = pathlib.Path(args[1])
    loader = (folder / CATALOGUE).read_text()
    problems = []
    messages = templates(loader, problems)
    if "--list" in sys.argv:
        print("\n".join(messages))
        return
    for other in sorted(folder.glob("*.java")):
        if other.name == CATALOGUE:
            continue
        text = other.read_text()
        if templates(text) or re.search(r'new UnsatisfiedLinkError\(\s*"', text):
            problems.append(f"{other.name} builds a message of its own: every text belongs in {CATALOGUE}")
    items = listed(pathlib.Path(args[0]).read_text())
    for t in messages:
        if t not in items:
            problems.append(f"not in the README's Troubleshooting list: `{t}`")
    for i in items:
        if i not in messages:
            problems.append(f"listed in the README but no message of the loader: `{i}`")
    for t in set(messages):
        if messages.count(t) > 1:
            problems.append(f"written twice in {CATALOGUE}, once is enough: `{t}`")
    for i in set(items):
        if items.count(i) > 1:
            problems.append(f"listed twice in the README: `{i}`")
    if problems:
        sys.exit("\n".join(problems))
    print(f"{len(messages)} messages, each in the README's Troubleshooting list, and nothing else there")


if __name__ == "__main__":
    main()
