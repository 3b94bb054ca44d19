#!/usr/bin/env python3
"""The symbols a shared object exports, read from its dynamic symbol table with nm, against their list.

    exports.py module <object> <exports.txt> <native header>
        exactly the names of exports.txt (one a line, # comments); every Java_ one among them declared
        by the generated header of the Java class, and every native method the header declares exported.
    exports.py library <object> <file.def>
        exactly the operations the .def file lists by ordinal, the set the Windows DLL exports.
"""
import re
import subprocess
import sys


def exported(obj):
    out = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", obj],
                         check=True, capture_output=True, text=True).stdout
    return sorted(line.split()[0] for line in out.splitlines() if line.strip())


def differences(obj, got, want, listed_in):
    extra = sorted(set(got) - set(want))
    missing = sorted(set(want) - set(got))
    return ([f"{obj} exports {n}, which {listed_in} does not list" for n in extra] +
            [f"{obj} does not export {n}, which {listed_in} lists" for n in missing])


def module(obj, expected_file, header_file):
    want = [l.strip() for l in open(expected_file) if re.match(r"[A-Za-z_]", l)]
    got = exported(obj)
    problems = differences(obj, got, want, expected_file)
    declared = re.findall(r"JNICALL (Java_\w+)\n", open(header_file).read())
    if not declared:
        problems.append(f"{header_file} declares no native method")
    problems += [f"{n} is exported by {obj} but the Java class does not declare it"
                 for n in got if n.startswith("Java_") and n not in declared]
    problems += [f"{n} is declared by the Java class but {obj} does not export it"
                 for n in declared if n not in got]
    return problems, got


def library(obj, def_file):
    want = re.findall(r"^[ \t]+([A-Za-z_]\w*)[ \t]+@[0-9]+", open(def_file).read(), re.M)
    if not want:
        return [f"{def_file} lists no export"], []
    got = exported(obj)
    return differences(obj, got, want, def_file), got


def main():
    kind, *args = sys.argv[1:]
    problems, got = {"module": module, "library": library}[kind](*args)
    if problems:
        sys.exit("\n".join(problems))
    print(f"{len(got)} exports as listed: {' '.join(got)}")


if __name__ == "__main__":
    main()
