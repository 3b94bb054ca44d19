#!/usr/bin/env python3
"""The example of the package overview, as a reader would copy it: taken out of the Javadoc, it is the README's
first program, line for line; compiled with every lint on against the module's jar and run under the JNI checker
on the loopback library, it must print what the README says it prints.
    javadoc_example.py <package-info.java> <README.md> <javac> <java> <module's jar> <folder of module and loopback>
                       <work folder>
"""
import difflib
import pathlib
import re
import shutil
import subprocess
import sys


def main():
    source, readme, javac, java, classpath, libdir, work = sys.argv[1:]
    block = re.search(r"<pre>\{@code\n(.*?)\}</pre>", open(source, encoding="utf-8").read(), re.S)
    if not block:
        sys.exit(f"no <pre>{{@code ...}}</pre> example in {source}")
    code = re.sub(r"(?m)^ *\* ?", "", block[1])
    section = re.search(r"\n## A first program\n(.*?)(?=\n## |\Z)", open(readme, encoding="utf-8").read(), re.S)
    first = section and re.search(r"\n```java\n(.*?\n)```\n", section[1], re.S)
    if not first:
        sys.exit(f"no java block under '## A first program' in {readme}")
    if code != first[1]:
        diff = "".join(difflib.unified_diff(first[1].splitlines(True), code.splitlines(True), readme, source))
        sys.exit(f"the example of {source} is not the first program of {readme}:\n{diff}")
    cls = re.search(r"public final class (\w+)", code)
    if not cls:
        sys.exit(f"the example of {source} declares no public final class:\n{code}")
    work = pathlib.Path(work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    (work / f"{cls[1]}.java").write_text(code)
    run = subprocess.run([javac, "-encoding", "UTF-8", "-Xlint:all", "-Werror", "-cp", classpath, "-d", str(work),
                          str(work / f"{cls[1]}.java")], capture_output=True, text=True)
    if run.returncode:
        sys.exit(f"the example of {source} does not compile:\n{run.stdout}{run.stderr}\n{code}")
    run = subprocess.run([java, "-Xcheck:jni", "-cp", f"{classpath}:{work}", f"-Djava.library.path={libdir}", cls[1]],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    said = re.findall(r"`(bob read: [^`]*)`", section[1])
    if not said:
        sys.exit(f"{readme} no longer says what the first program prints (`bob read: ...`)")
    if run.returncode or any(s not in run.stdout for s in said) or re.search("WARNING|FATAL", run.stdout):
        sys.exit(f"the example of {source} failed (exit {run.returncode}; it must print {said}, "
                 f"and no WARNING or FATAL):\n{run.stdout}")
    print(run.stdout, end="")


if __name__ == "__main__":
    main()
