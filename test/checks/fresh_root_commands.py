#!/usr/bin/env python3
"""The fresh-root check against the README it proves: the commands it takes from the README's table are exactly
two (and a table of three is refused), and CI runs the check by the very command CONTRIBUTING.md gives developers.
    fresh_root_commands.py <source tree>
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile


def print_commands(tree):
    return subprocess.run(["bash", str(tree / ".ci/fresh-root"), "--print-commands"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def main():
    src = pathlib.Path(sys.argv[1])
    got = print_commands(src)
    commands = got.stdout.splitlines()
    if got.returncode or len(commands) != 2:
        sys.exit(f".ci/fresh-root: expected two commands from README.md, got (exit {got.returncode}): {got.stdout}")
    print(f"README.md's two commands: {'; '.join(commands)}")

    # A copy whose table gained a row: the check must refuse it, not run two of three.
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / ".ci").mkdir()
        shutil.copy(src / ".ci/fresh-root", work / ".ci")
        readme = re.sub(r"(?m)^(\| `make test` \|.*\n)", r"\1| `make bench` | the benchmarks |\n",
                        (src / "README.md").read_text())
        (work / "README.md").write_text(readme)
        three = print_commands(work)
        if three.returncode == 0:
            sys.exit(f".ci/fresh-root accepted a README table of three commands: {three.stdout}")
        if "expected two commands" not in three.stdout:
            sys.exit(f".ci/fresh-root refused a README table of three commands without saying why: {three.stdout}")

    section = re.search(r"^## Proof on a fresh machine\n(.*?)(?=^## |\Z)", (src / "CONTRIBUTING.md").read_text(),
                        re.S | re.M)
    block = re.search(r"^```[^\n]*\n(.*?)^```", section[1], re.S | re.M) if section else None
    lines = block[1].splitlines() if block else []
    if len(lines) != 1:
        sys.exit(f"CONTRIBUTING.md: expected one command under '## Proof on a fresh machine', got: {lines}")
    if not re.search(rf"(^|\s)part {re.escape(lines[0])}(;|$)", (src / ".ci/run").read_text(), re.M):
        sys.exit(f".ci/run does not run CONTRIBUTING.md's '{lines[0]}'")
    print(f"CI runs CONTRIBUTING.md's '{lines[0]}'")


if __name__ == "__main__":
    main()
