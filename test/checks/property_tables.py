#!/usr/bin/env python3
"""The table of the loader's system properties appears twice, for two kinds of reader: in the README and in
the package's Javadoc. The rows must say the same, property by property and word for word, in the same order.
    property_tables.py <README.md> <package-info.java>
"""
import re
import sys


def main():
    readme_file, javadoc_file = sys.argv[1:]
    # README rows: | `zv.connect.x` | text |
    readme = re.findall(r"^\| `(zv\.connect\.[a-z.]+)` \| (.*) \|$", open(readme_file).read(), re.M)
    # Javadoc rows: <tr><td>{@code zv.connect.x}</td><td>text</td></tr>, over several comment lines.
    doc = re.sub(r"\n *\* ?", " ", open(javadoc_file).read())
    javadoc = [(name, re.sub(r"  +", " ", re.sub(r"\{@code ([^}]*)\}", r"`\1`", text)))
               for name, text in re.findall(r"<tr><td>\{@code (zv\.connect\.[a-z.]+)\}</td><td>([^<]*)</td></tr>", doc)]
    if not readme:
        sys.exit(f"no property rows in {readme_file}")
    problems = [f"row {i + 1} differs:\n  {readme_file}: {r[0]}: {r[1]}\n  {javadoc_file}: {j[0]}: {j[1]}"
                for i, (r, j) in enumerate(zip(readme, javadoc)) if r != j]
    if len(readme) != len(javadoc):
        problems.append(f"{readme_file} has {len(readme)} rows, {javadoc_file} {len(javadoc)}")
    if problems:
        sys.exit("the property tables differ: " + "\n".join(problems))
    print(f"{len(readme)} properties alike in both tables")


if __name__ == "__main__":
    main()
