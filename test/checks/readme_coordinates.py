#!/usr/bin/env python3
"""Every Maven <version> and Gradle coordinate of a com.zelvane artifact in the README names the project's version,
and both artifacts are given both ways.
    readme_coordinates.py <README.md> <version>
"""
import re
import sys


def main():
    readme_file, version = sys.argv[1:]
    text = open(readme_file).read()
    maven = re.findall(r"<groupId>com\.zelvane</groupId>\s*<artifactId>([a-z-]+)</artifactId>\s*<version>([^<]*)</version>",
                       text)
    gradle = re.findall(r"\"com\.zelvane:([a-z-]+):([^\"]*)\"", text)
    if len(maven) < 2 or len(gradle) < 2:
        sys.exit(f"{readme_file}: expected the Maven and Gradle coordinates of both artifacts, found {maven} {gradle}")
    wrong = [f"com.zelvane:{a}:{v}" for a, v in maven + gradle if v != version]
    if wrong:
        sys.exit(f"{readme_file}: these coordinates do not name version {version} of CMakeLists.txt:\n" + "\n".join(wrong))
    print(f"{len(maven)} Maven and {len(gradle)} Gradle coordinates name {version}")


if __name__ == "__main__":
    main()
