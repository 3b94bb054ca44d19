#!/usr/bin/env python3
"""The table of the 24 methods in the loopback's Javadoc against what it documents: one row per native method of
zvJniConnect, each once; every constant the class's documentation names ({@link #X}, {@value #X}) a code of
codes.h; every result code of codes.h named in the codes column of some row; no code's or limit's value written
as a bare number (it goes in through {@value}, so the page shows what the header says); the scan's cap, the one
limit that is the module's record count, as records.h has it; and the mesh's waits for an open's answer and for a
scan, as the mesh's sessions.h has them.
    loopback_method_table.py <codes.h> <records.h> <sessions.h> <LoopbackCodes.java> <zvJniConnect.java>
"""
import re
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from loopback_codes import integer  # noqa: E402  (the header's integer expressions, read one way)


def header_codes(header_file):
    """Every kSomeName = value of the header, as SOME_NAME -> (value, whether it is a result code)."""
    header = re.sub(r"//[^\n]*", "", open(header_file).read())
    results = header[header.index("enum Result"):]
    results = results[:results.index("};")]
    codes = {}
    for camel, value in re.findall(r"\bk([A-Z][A-Za-z0-9]*) = (\"[^\"]*\"|[^,;\n]+)", header):
        name = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", camel).upper()
        codes[name] = (value if value.startswith('"') else integer(value), f"k{camel} =" in results)
    return codes


def class_doc(java_file):
    """The class's Javadoc comment as one line of text."""
    text = open(java_file).read()
    doc = text[text.index("/**"):text.index("public final class")]
    return re.sub(r"\s*\n\s*\*/?\s?", " ", doc)


def main():
    codes_file, records_file, sessions_file, loopback_file, module_file = sys.argv[1:]
    codes = header_codes(codes_file)
    doc = class_doc(loopback_file)
    methods = re.findall(r"public native \w+ (jni\w+)\(", open(module_file).read())
    rows = re.findall(r"<tr><td>\{@code (jni\w+)\}</td><td>(.*?)</td>\s*<td>(.*?)</td>\s*</tr>", doc)
    problems = []
    if not methods:
        sys.exit(f"no native methods in {module_file}")
    named = [m for m, _, _ in rows]
    problems += [f"{m} of {module_file} has no row in {loopback_file}'s table" for m in methods if m not in named]
    problems += [f"the table's row {m} is no native method of {module_file}" for m in named if m not in methods]
    problems += [f"{m} has {named.count(m)} rows" for m in sorted(set(named)) if named.count(m) > 1]
    for ref in sorted(set(re.findall(r"\{@(?:link|value) #([A-Z0-9_]+)\}", doc))):
        if ref not in codes:
            problems.append(f"{loopback_file} names {ref}, which {codes_file} does not have")
    in_codes_column = set(re.findall(r"#([A-Z0-9_]+)", " ".join(c for _, _, c in rows)))
    for name, (_, result) in codes.items():
        if result and name != "OK" and name not in in_codes_column:
            problems.append(f"the result code {name} of {codes_file} is in no row's codes column")
    # Numbers outside the inline tags: none may be a code or a limit of the header written out by hand.
    bare = re.sub(r"\{@(?:link|value|code) [^}]*\}", " ", doc)
    values = {v: n for n, (v, _) in codes.items() if isinstance(v, int) and abs(v) >= 10}
    for number in re.findall(r"(?<![\w.])-?\d+(?![\w.])", bare):
        if int(number) in values:
            problems.append(f"{loopback_file} writes {number} by hand: {{@value #{values[int(number)]}}} says it")
    scan_max = int(re.search(r"\bZVC_LAN_SCAN_MAX = (\d+)", open(records_file).read()).group(1))
    caps = re.findall(r"(\d+) others", doc)
    if not caps:
        problems.append(f"{loopback_file} says nowhere where a scan stops")
    problems += [f"{loopback_file} says a scan stops at {c} others, {records_file} gives room for {scan_max}"
                 for c in caps if int(c) != scan_max]
    # The waits, in whole seconds: "within 5 seconds" for an open's answer, "after a second" for a scan.
    sessions = open(sessions_file).read()
    for wait, pattern in (("kAnswerWait", r"within (\d+|a) seconds?"), ("kScanWait", r"after (\d+|a) seconds?")):
        seconds = int(re.search(wait + r" = std::chrono::seconds\((\d+)\)", sessions).group(1))
        said = re.findall(pattern, doc)
        if not said:
            problems.append(f"{loopback_file} says nowhere how long {wait} is")
        problems += [f"{loopback_file} says {s} second(s) where {sessions_file} has {wait} = {seconds} s"
                     for s in said if (1 if s == "a" else int(s)) != seconds]
    if problems:
        sys.exit("\n".join(problems))
    print(f"{len(rows)} methods in the table, {len(in_codes_column)} codes named, all as {codes_file} has them")


if __name__ == "__main__":
    main()
