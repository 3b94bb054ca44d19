#!/usr/bin/env python3
"""The repository folder as `make dist` leaves it: for each artifact its jar, -sources, -javadoc and -debug jars
and pom in the standard layout, each with the SHA-1 and MD5 files that match it, each jar with the licence, a pom
naming these coordinates, every native of a jar with its debug file in the debug jar (and nothing else there), and
the loopback library only in the loopback's jar.
    repository.py <repository folder> <group> <version> <the loopback library's entry in its jar>
"""
import hashlib
import pathlib
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

POM = "{http://maven.apache.org/POM/4.0.0}"


def main():
    repo, group, version, loopback_entry = sys.argv[1:]
    problems = []
    listings = {}
    for artifact in ("zvjniconnect", "zvjniconnect-loopback"):
        folder = pathlib.Path(repo, *group.split("."), artifact, version)
        files = {suffix: folder / f"{artifact}-{version}{suffix}"
                 for suffix in (".jar", "-sources.jar", "-javadoc.jar", "-debug.jar", ".pom")}
        for f in files.values():
            if not f.exists():
                problems.append(f"missing {f}")
                continue
            for algo in ("sha1", "md5"):
                sum_file = f.with_name(f"{f.name}.{algo}")
                want = hashlib.new(algo, f.read_bytes()).hexdigest()
                if not sum_file.exists():
                    problems.append(f"missing {sum_file}")
                elif sum_file.read_text().strip() != want:
                    problems.append(f"{sum_file} holds {sum_file.read_text().strip()}, the file's {algo} is {want}")
        if files[".pom"].exists():
            pom = ET.parse(files[".pom"]).getroot()
            named = tuple(pom.findtext(POM + e) for e in ("groupId", "artifactId", "version"))
            if named != (group, artifact, version):
                problems.append(f"{files['.pom']} names {':'.join(map(str, named))}, not {group}:{artifact}:{version}")
        for suffix in (".jar", "-sources.jar", "-javadoc.jar", "-debug.jar"):
            if files[suffix].exists() and "META-INF/LICENSE" not in zipfile.ZipFile(files[suffix]).namelist():
                problems.append(f"{files[suffix]} lacks its licence, META-INF/LICENSE")
        if not files[".jar"].exists():
            continue
        listing = zipfile.ZipFile(files[".jar"]).namelist()
        listings[artifact] = listing
        natives = [m[1] for m in map(re.compile(r"native/([a-z0-9_]+-[a-z0-9_]+/[^/]+\.(so|dll))$").search, listing) if m]
        if not natives:
            problems.append(f"{files['.jar']} carries no natives")
        if files["-debug.jar"].exists():
            debug = set(zipfile.ZipFile(files["-debug.jar"]).namelist())
            want = {"META-INF/", "META-INF/MANIFEST.MF", "META-INF/LICENSE"} | {f"{n}.debug" for n in natives}
            problems += [f"{files['-debug.jar']} lacks {e}" for e in sorted(want - debug) if e != "META-INF/LICENSE"]
            problems += [f"{files['-debug.jar']} holds {e}, no native's debug file" for e in sorted(debug - want)]
    module, loopback = listings.get("zvjniconnect", []), listings.get("zvjniconnect-loopback", [])
    problems += [f"the module's jar carries the loopback: {e}" for e in module if re.search("zvDllConnect|loopback", e)]
    if "com/zelvane/connect/zvJniConnect.class" not in module:
        problems.append("the module's jar lacks com/zelvane/connect/zvJniConnect.class")
    for entry in ("com/zelvane/connect/loopback/LoopbackCodes.class", loopback_entry):
        if entry not in loopback:
            problems.append(f"the loopback's jar lacks {entry}")
    if problems:
        sys.exit("\n".join(problems))
    print(f"both artifacts of {group} {version} complete in {repo}")


if __name__ == "__main__":
    main()
