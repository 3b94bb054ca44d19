#!/usr/bin/env python3
"""The example of the package overview, as a reader would copy it: taken out of the Javadoc, compiled with
every lint on against the module's jar and run under the JNI checker on the loopback library; it must print
what it promises.
    javadoc_example.py <package-info.java> <javac> <java> <module's jar> <folder of module and loopback> <work folder>
"""
import pathlib
import re
import shutil
import subprocess
import sys


def main():
    source, javac, java, classpath, libdir, work = sys.argv[1:]
    block = re.search(r"<pre>\{@code\n(.*?)\}</pre>", open(source).read(), re.S)
    if not block:
        sys.exit(f"no <pre>{{@code ...}}</pre> example in {source}")
    code = re.sub(r"(?m)^ *\* ?", "", block[1])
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
    said = "bob read: hello bob"
    if run.returncode or said not in run.stdout or re.search("WARNING|FATAL", run.stdout):
        sys.exit(f"the example of {source} failed (exit {run.returncode}; it must print '{said}', "
                 f"and no WARNING or FATAL):\n{run.stdout}")
    print(run.stdout, end="")


if __name__ == "__main__":
    main()
