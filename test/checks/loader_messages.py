#!/usr/bin/env python3
"""Checks the README's Troubleshooting list against the loader's messages, both ways.

Every message the loader gives is a template in one file, the catalogue of its messages (LoaderMessages.java): a
fail("...") for a failure, a why("...") for the reason a cache folder is refused, each written as string literals
joined by +. The README's "## Troubleshooting" section lists each as an item that starts with the template in
backticks. Every template must be listed, every listed one must be a template, and the loader's other files must
build no message text of their own.
    loader_messages.py <README.md> <folder of the loader's sources>
With --list it prints the templates and exits.
"""
import pathlib
import re
import sys

CATALOGUE = "LoaderMessages.java"
CALL = re.compile(r'\b(fail|why)\(\s*((?:"(?:[^"\\]|\\.)*"\s*\+?\s*)+)[,)]')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def templates(source):
    found = []
    for m in CALL.finditer(source):
        text = "".join(LITERAL.findall(m.group(2)))
        found.append(text.encode().decode("unicode_escape"))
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
    messages = templates(loader)
    if "--list" in sys.argv:
        print("\n".join(messages))
        return
    problems = []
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
