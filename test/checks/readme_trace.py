#!/usr/bin/env python3
"""The README's trace section as a user follows it: the first program, compiled by the README's javac line, is run
by the section's java line (traced) and the trace summarised by its second line, in WORK, where build/ leads to the
build folder, under -Xcheck:jni. The trace is then checked record by record against what the program did, and the
records and summary the README shows against the ones made.
    readme_trace.py <README.md> <build folder> <work folder>
"""
import json
import os
import pathlib
import re
import shutil
import stat
import subprocess
import sys

FNV_OFFSET, FNV_PRIME = 0xcbf29ce484222325, 0x100000001b3


def fnv1a(data):
    h = FNV_OFFSET
    for b in data:
        h = ((h ^ b) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def blocks(text):
    return re.findall(r"^```[a-z]*\n(.*?)^```$", text, re.S | re.M)


def section(readme, title):
    m = re.search(r"^## " + re.escape(title) + r"\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
    if not m:
        sys.exit(f"README: no '## {title}' section")
    return m.group(1)


def run(line, work, problems):
    env = dict(os.environ, XDG_CACHE_HOME=str(work / "cache"), JAVA_TOOL_OPTIONS="-Xcheck:jni")
    env.pop("ZV_CONNECT_TRACE", None)
    p = subprocess.run(["sh", "-c", line], cwd=work, env=env, capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        sys.exit(f"$ {line}\nexit {p.returncode}\n{p.stdout}{p.stderr}")
    if re.search(r"WARNING|FATAL|Exception", p.stdout + p.stderr):
        problems.append(f"$ {line}: the VM complained:\n{p.stdout}{p.stderr}")
    return p.stdout


def check(ok, what, problems):
    if not ok:
        problems.append(what)


def main():
    readme_file, build, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    readme = pathlib.Path(readme_file).read_text()
    first = section(readme, "A first program")
    program, commands = blocks(first)[0], blocks(first)[1]
    cls = re.search(r"public final class (\w+)", program).group(1)
    javac = next(line for line in commands.splitlines() if line.startswith("javac "))
    trace_section = section(readme, "Reporting a problem to the library's maker")
    lines = [line for line in blocks(trace_section)[0].splitlines() if line]
    shown_records, shown_summary = blocks(trace_section)[1], blocks(trace_section)[2]
    if len(lines) != 2 or not all(line.startswith("java ") for line in lines):
        sys.exit(f"the trace section's first block must hold two java lines: {lines}")
    trace_name = re.search(r"-Dzv\.connect\.trace=(\S+)", lines[0]).group(1)

    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    (work / "build").symlink_to(build)
    (work / f"{cls}.java").write_text(program)
    problems = []
    run(javac, work, problems)
    program_out = run(lines[0], work, problems)
    summary = run(lines[1], work, problems)
    trace = work / trace_name

    mode = stat.S_IMODE(trace.stat().st_mode)
    check(mode == 0o600, f"the trace's mode is {mode:o}, not 600", problems)
    records = [json.loads(line) for line in trace.read_text().splitlines()]
    header, rest = records[0], records[1:]
    check(header.get("trace") == "zvJniConnect" and header["library"].endswith("build/lib/libzvDllConnect.so"),
          f"the header: {header}", problems)
    logs = [r["log"] for r in rest if "log" in r]
    calls = [r for r in rest if "op" in r]
    printed = [line + "\n" for line in program_out.splitlines() if line.startswith("[zvloopback")]
    check(logs == printed, f"the log lines in the trace {logs} are not those printed {printed}", problems)

    # What the program did, call by call: (operation, check of the record).
    texts = {p: f"hello on priority {p}".encode() for p in (0, 6)}
    state = {}

    def initialize(name):
        def c(r):
            state[name] = r["out"]["instance"]
            return r["args"]["s1"] == name and r["result"] == 0
        return c

    def open_session(r):
        state["session"] = r["out"]["session"]
        return r["args"] == {"instance": state["alice"], "peer": "bob", "session": 0} and r["result"] == 0

    def event(code):
        def c(r):
            state["event"] = r["out"]
            return (r["args"]["instance"] == state["bob"] and r["args"]["wait"] == 5000 and r["result"] == 0
                    and r["out"]["event"] == code)
        return c

    def write(prio):
        data = texts[prio]
        return lambda r: (r["args"] == {"instance": state["alice"], "session": state["session"],
                                        "data": {"length": len(data), "fnv1a": fnv1a(data)}, "size": len(data),
                                        "option": prio} and r["result"] == len(data))

    def read(r):
        prio = state["event"]["prio"]
        data = texts[prio]
        return (r["args"] == {"instance": state["bob"], "session": state["event"]["session"], "size": 1024,
                              "prio": prio}
                and r["result"] == len(data)
                and r["out"] == {"buf": {"length": len(data), "fnv1a": fnv1a(data)}, "prio": prio})

    expected = [
        ("zvcSetConfig", lambda r: r["args"] == {"text": "(InputRecvPrio){1}"} and r["result"] == 0),
        ("zvcInitialize", initialize("alice")), ("zvcInitialize", initialize("bob")),
        ("zvcOpen", open_session), ("zvcEvent", event(1)), ("zvcWrite", write(0)), ("zvcWrite", write(6)),
        ("zvcEvent", event(3)), ("zvcRead", read), ("zvcEvent", event(3)), ("zvcRead", read),
        ("zvcClose", lambda r: r["args"] == {"instance": state["alice"], "session": state["session"]}
         and r["result"] == 0),
        ("zvcCleanup", lambda r: r["args"] == {"instance": state["alice"]} and r["result"] == 0),
        ("zvcCleanup", lambda r: r["args"] == {"instance": state["bob"]} and r["result"] == 0),
    ]
    check(len(calls) == len(expected), f"{len(calls)} calls traced, the program made {len(expected)}", problems)
    for i, ((op, ok), r) in enumerate(zip(expected, calls)):
        try:
            good = r["op"] == op and ok(r) and r["ns"] >= 0 and r["thread"] > 0
        except (KeyError, TypeError) as e:
            good = False
            r = dict(r, missing=str(e))
        check(good, f"call {i}: expected {op} as the program made it, traced {r}", problems)

    # The records the README shows are of the same shape as the ones made.
    def shape(v):
        return {k: shape(x) for k, x in v.items()} if isinstance(v, dict) else type(v).__name__

    for line in shown_records.splitlines():
        shown = json.loads(line)
        kind = shown.get("op", "log")
        real = next((r for r in rest if r.get("op", "log") == kind), None)
        check(real is not None and shape(real) == shape(shown), f"the README shows a record of another shape: "
              f"{line}\nthe trace has: {json.dumps(real)}", problems)
    # The summary: the same operations, calls and results as the README shows, and what the program left.
    def rows(text):
        return [(m.group(1), m.group(2), m.group(3)) for m in
                re.finditer(r"^(zvc\w+) +(\d+) +[\d.]+ +[\d.]+ +[\d.]+  (.*)$", text, re.M)]
    check(rows(summary) == rows(shown_summary) and len(rows(summary)) == 8,
          f"the summary's rows differ from the README's:\n{summary}", problems)
    check("sessions opened and never closed: none" in summary, f"sessions left open?\n{summary}", problems)
    check(len(re.findall(r"^ +[\d.]+ ms  instance", summary, re.M)) == 2, f"two gaps expected:\n{summary}", problems)
    if problems:
        sys.exit("\n".join(problems))
    print(f"{len(calls)} calls and {len(logs)} log lines traced as the program made them; the summary:\n{summary}")


if __name__ == "__main__":
    main()
