#!/usr/bin/env python3
"""Every Maven <version> and Gradle coordinate of a com.zelvane artifact in the README names the project's version,
and both artifacts are given both ways; every other artifact the README's sample pom names (its test framework,
its plugins) has the version cmake/pins.txt pins for it, so the sample builds with what the project tests with.
    readme_coordinates.py <README.md> <version> <pins.txt>
"""
import re
import sys


def read_pins(pins_file):
    pins = {}
    for line in open(pins_file, encoding='utf-8'):
        key, sep, version = line.strip().partition('=')
        if sep and not key.startswith('#'):
            pins[key] = version
    return pins


def main():
    readme_file, version, pins_file = sys.argv[1:]
    text = open(readme_file, encoding='utf-8').read()
    maven = re.findall(r"<groupId>com\.zelvane</groupId>\s*<artifactId>([a-z-]+)</artifactId>\s*<version>([^<]*)</version>",
                       text)
    gradle = re.findall(r"\"com\.zelvane:([a-z-]+):([^\"]*)\"", text)
    if len(maven) < 2 or len(gradle) < 2:
        sys.exit(f"{readme_file}: expected the Maven and Gradle coordinates of both artifacts, found {maven} {gradle}")
    wrong = [f"com.zelvane:{a}:{v}" for a, v in maven + gradle if v != version]
    if wrong:
        sys.exit(f"{readme_file}: these coordinates do not name version {version} of CMakeLists.txt:\n" + "\n".join(wrong))
    pins = read_pins(pins_file)
    others = [(a, v) for g, a, v in re.findall(r"(?:<groupId>([^<]*)</groupId>\s*)?<artifactId>([a-z.-]+)</artifactId>"
                                               r"\s*<version>([^<]*)</version>", text) if g not in ('com.zelvane', 'com.example')]
    unpinned = [f"{a}:{v} (pin {a.upper().replace('-', '_')} is {pins.get(a.upper().replace('-', '_'))})"
                for a, v in others if pins.get(a.upper().replace('-', '_')) != v]
    if not others or unpinned:
        sys.exit(f"{readme_file}: the sample pom's other versions must be those of {pins_file}:\n" + "\n".join(unpinned))
    print(f"{len(maven)} Maven and {len(gradle)} Gradle coordinates name {version}; "
          f"{len(others)} other versions match {pins_file}")


if __name__ == "__main__":
    main()
