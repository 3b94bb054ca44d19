#!/usr/bin/env python3
"""A Linux module, or loopback library, that runs on any glibc from 2.17 on and brings its own C++ runtime:
it may need only the C library's own objects and the connection library, and no symbol version newer than
GLIBC_2.17, as readelf reads its dynamic section and version-needs table.
    portable.py <shared object>
"""
import re
import subprocess
import sys

ALLOWED = re.compile(r"(libzvDllConnect\.so|libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1"
                     r"|ld-linux[-a-z0-9_]*\.so\.[0-9]+)")


def main():
    obj = sys.argv[1]
    out = subprocess.run(["readelf", "--wide", "--dynamic", "--version-info", obj],
                         check=True, capture_output=True, text=True).stdout
    needed = sorted(re.findall(r"\(NEEDED\).*\[([^]]+)\]", out))
    # In the version-needs table each required version is a line "0x....: Name: <version>  Flags: ...".
    versions = sorted(set(re.findall(r"Name: (\S+)  Flags", out)))
    print(f"{obj}\n  NEEDED: {' '.join(needed)}\n  versions: {' '.join(versions)}")
    faults = [f"needs {lib}" for lib in needed if not ALLOWED.fullmatch(lib)]
    for v in versions:
        m = re.fullmatch(r"GLIBC_(\d+)\.(\d+)(\.\d+)?", v)
        if m:
            if (int(m[1]), int(m[2])) > (2, 17):
                faults.append(f"needs {v}, newer than GLIBC_2.17")
        elif v != "GLIBC_PRIVATE":
            faults.append(f"needs symbol version {v} of a library other than glibc")
    if not needed:
        faults.append("no NEEDED entries read (is it a shared object?)")
    if faults:
        sys.exit(f"{obj} is not portable:\n  " + "\n  ".join(faults))


if __name__ == "__main__":
    main()
