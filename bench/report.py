#!/usr/bin/env python3
"""Writes BENCHMARKS.md and its chart from the JSON files of one run of bench/run-bench.

    report.py --results DIR [--out DIR] [--gnuplot PATH] [--chart-path docs/bench.png]

Reads DIR/single-<jdk>.json (one thread, every case), DIR/scaling-<jdk>-<plain|archive>-t<N>.json (throughput at
N threads) and DIR/machine.txt; writes OUT/BENCHMARKS.md, OUT/bench.png and the chart's data beside it.
Only the standard library; gnuplot draws the chart when it is given.
"""

import argparse
import glob
import json
import os
import re
import statistics
import subprocess
import sys

# The 24 methods in the class's order: the kind of work each does and its Java signature (the empty floor of a
# signature is measured once, under the first method that has it).
METHODS = [
    ("jniSetConfig", "text in", "S"),
    ("jniInitialize", "text in", "Init"),
    ("jniCleanup", "pass-through", "I"),
    ("jniLoginNow", "pass-through", "II"),
    ("jniVersion", "text out", "V"),
    ("jniSelf", "text out", "Is"),
    ("jniOpen", "text in", "IS"),
    ("jniClose", "pass-through", "II"),
    ("jniConnected", "pass-through", "II"),
    ("jniEvent", "out-object", "IIO"),
    ("jniInfo", "out-object", "IIO"),
    ("jniWrite", "bytes", "IIBI"),
    ("jniRead", "bytes", "IIIO"),
    ("jniPeek", "out-object", "IIO"),
    ("jniPend", "pass-through", "III"),
    ("jniServerRequest", "text in", "ISI"),
    ("jniServerReply", "out-object", "IO"),
    ("jniServerNotify", "out-object", "IO"),
    ("jniLanScanStart", "pass-through", "I"),
    ("jniLanScanResult", "out-object", "IO"),
    ("jniPeerFwdStatus", "out-object", "IO"),
    ("jniPeerFwdStatistic", "out-object", "IO"),
    ("jniPeerFwdStatUsed", "out-object", "IO"),
    ("jniPeerFwdCfg", "text in", "IIIIIS"),
]
SIZED = {"jniWrite", "jniRead"}
SMALL = 64
PASS = "pass-through"

# Targets. A pass-through method against its library call alone, every other method against its floor, write and
# read throughput against one allocation plus one memcpy, and the scaling targets at 8 threads.
TARGET_PASS = 1.10
TARGET_FLOOR = 1.15
TARGET_COPY = 0.80
COPY_SIZE = 1 << 20
SCALE_AT = 8
TARGET_PASS_EFFICIENCY = 0.90
TARGET_EVENT_EFFICIENCY = 0.80
TARGET_EVENT_GAIN = 2.5
PASS_SCALED = "jniConnected"
SCALED = ["jniConnected", "jniEvent", "jniInfo", "jniRead", "jniLanScanResult"]


class Result:
    """One benchmark of one JDK: its iterations, fork by fork."""

    def __init__(self, entry):
        self.name = entry["benchmark"].rsplit(".", 1)[1]
        self.family = entry["benchmark"].rsplit(".", 2)[1]
        self.method, self.what = self.name.rsplit("_", 1)
        self.size = int((entry.get("params") or {}).get("size", SMALL))
        self.threads = entry["threads"]
        self.throughput = entry["mode"] == "thrpt"
        self.jdk = int(entry["jdkVersion"].split(".")[0])
        self.unit = entry["primaryMetric"]["scoreUnit"]
        args = " ".join(entry.get("jvmArgs", []))
        self.archive = "SharedArchiveFile" in args or "AOTCache=" in args
        self.forks = [f for f in entry["primaryMetric"]["rawData"] if f]

    def median(self):
        """The median of every measured iteration, all forks together."""
        return statistics.median(x for f in self.forks for x in f)

    def fork_medians(self):
        return [statistics.median(f) for f in self.forks]

    def best(self, higher_is_better=False):
        """The median of the fastest fork: on a shared machine the one least disturbed."""
        m = self.fork_medians()
        return max(m) if higher_is_better else min(m)


def load(results_dir):
    single, scaling = {}, {}
    for path in sorted(glob.glob(os.path.join(results_dir, "*.json"))):
        with open(path) as f:
            for entry in json.load(f):
                r = Result(entry)
                if r.throughput:
                    scaling[(r.jdk, r.method, r.what, r.archive, r.threads)] = r
                else:
                    single[(r.jdk, r.method, r.what, r.size)] = r
    return single, scaling


def fmt(x):
    """Three significant figures, no exponent."""
    if x is None:
        return "–"
    if x >= 100:
        return f"{x:.0f}"
    if x >= 10:
        return f"{x:.1f}"
    if x >= 1:
        return f"{x:.2f}"
    return f"{x:.3f}"


def ratio(x):
    return "–" if x is None else f"{x:.2f}×"


def verdict(ratios, target, at_most=True, unit="×"):
    """The rule, applied as written: a target is met when the ratio of medians and the ratio of the fastest forks
    are both within it."""
    if any(r is None for r in ratios):
        return "not measured"
    ok = [r <= target if at_most else r >= target for r in ratios]
    sign = "≤" if at_most else "≥"
    if all(ok):
        return f"{sign} {target:.2f}{unit}: met"
    return f"{sign} {target:.2f}{unit}: **missed**"


class Report:
    def __init__(self, single, scaling, machine):
        self.single, self.scaling, self.machine = single, scaling, machine
        self.jdks = sorted({k[0] for k in single} | {k[0] for k in scaling})
        self.verdicts = []  # (what, jdk, text) for the closing note
        self.mesh = {}  # the mesh benchmark's results, when it ran

    def get(self, jdk, method, what, size=SMALL):
        return self.single.get((jdk, method, what, size))

    def empty_of(self, jdk, signature):
        for name, _, sig in METHODS:
            if sig == signature and self.get(jdk, name, "empty"):
                return self.get(jdk, name, "empty")
        return None

    def note(self, what, jdk, text):
        self.verdicts.append((what, jdk, text))
        return text

    # ---- one thread ----------------------------------------------------------------------------------------------

    def method_table(self, jdk):
        rows = ["| method | kind | empty native | + library call | floor | bridge (fork medians) | bridge ÷ floor "
                "| fastest forks | target | FFM | JNA |",
                "|---|---|--:|--:|--:|--:|--:|--:|---|--:|--:|"]
        for name, kind, sig in METHODS:
            bridge = self.get(jdk, name, "bridge")
            if bridge is None:
                continue
            empty = self.empty_of(jdk, sig)
            lib = self.get(jdk, name, "lib")
            floor = lib if kind == PASS else self.get(jdk, name, "floor")
            target = TARGET_PASS if kind == PASS else TARGET_FLOOR
            r_med = bridge.median() / floor.median() if floor else None
            r_best = bridge.best() / floor.best() if floor else None
            v = self.note(f"`{name}` ÷ its floor", jdk, verdict([r_med, r_best], target))
            fm = bridge.fork_medians()
            ffm, jna = self.get(jdk, name, "ffm"), self.get(jdk, name, "jna")
            label = f"`{name}`" + (f" ({SMALL} B)" if name in SIZED else "")
            rows.append(
                f"| {label} | {kind} | {fmt(empty.median() if empty else None)} | {fmt(lib.median() if lib else None)}"
                f" | {'= library call' if kind == PASS else fmt(floor.median() if floor else None)}"
                f" | {fmt(bridge.median())} ({fmt(min(fm))}–{fmt(max(fm))}) | {ratio(r_med)} | {ratio(r_best)}"
                f" | {v} | {fmt(ffm.median() if ffm else None)} | {fmt(jna.median() if jna else None)} |")
        return "\n".join(rows)

    def baseline_table(self):
        rows = ["| call | " + " | ".join(f"JDK {j}" for j in self.jdks) + " |",
                "|---|" + "--:|" * len(self.jdks)]
        for label, method, what in [("blank JNI call (static, no arguments)", "blank", "jni"),
                                    ("blank FFM downcall", "blank", "ffm"),
                                    ("blank FFM downcall, `Linker.Option.critical(false)`", "blank", "ffmCritical")]:
            cells = [fmt(r.median()) if (r := self.get(j, method, what)) else "–" for j in self.jdks]
            rows.append(f"| {label} | " + " | ".join(cells) + " |")
        return "\n".join(rows)

    def sizes(self):
        return sorted({k[3] for k in self.single if k[1] in SIZED})

    def throughput_table(self, jdk):
        """GB/s (bytes per ns) of write and read at each size, against one allocation plus one memcpy."""
        rows = ["| size | memcpy | `jniWrite` | floor | JNA | FFM | FFM, arena per call "
                "| `jniRead` | floor | JNA | FFM | FFM, arena per call |",
                "|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"]
        for size in self.sizes():
            def gbps(method, what):
                r = self.get(jdk, method, what, size)
                return fmt(size / r.median()) if r else "–"
            cells = [gbps("memcpy", "floor")]
            for m in ("jniWrite", "jniRead"):
                cells += [gbps(m, w) for w in ("bridge", "floor", "jna", "ffm", "ffmArena")]
            rows.append(f"| {size_label(size)} | " + " | ".join(cells) + " |")
        return "\n".join(rows)

    def copy_verdicts(self, jdk):
        out = []
        copy = self.get(jdk, "memcpy", "floor", COPY_SIZE)
        for m in ("jniWrite", "jniRead"):
            r = self.get(jdk, m, "bridge", COPY_SIZE)
            if not (r and copy):
                continue
            # Throughput ratios: the memcpy's time over the method's.
            ratios = [copy.median() / r.median(), copy.best() / r.best()]
            v = self.note(f"`{m}` at 1 MiB against memcpy", jdk, verdict(ratios, TARGET_COPY, at_most=False))
            out.append(f"- `{m}` at 1 MiB, JDK {jdk}: {ratios[0]:.2f}× the throughput of one allocation plus one "
                       f"`memcpy` (fastest forks {ratios[1]:.2f}×), target {v}.")
        return "\n".join(out)

    # ---- threads -------------------------------------------------------------------------------------------------

    def threads(self, jdk):
        return sorted({k[4] for k in self.scaling if k[0] == jdk})

    def scaled(self, jdk, method, what, archive, t):
        return self.scaling.get((jdk, method, what, archive, t))

    def efficiency(self, jdk, method, what, archive, t, best=False):
        one, n = self.scaled(jdk, method, what, archive, 1), self.scaled(jdk, method, what, archive, t)
        if not (one and n):
            return None
        if best:
            return n.best(True) / (t * one.best(True))
        return n.median() / (t * one.median())

    def scaling_table(self, jdk):
        ts = self.threads(jdk)
        header = ["case"] + [f"{t} thr." for t in ts] + [f"efficiency at {t}" for t in ts if t > 1]
        rows = ["| " + " | ".join(header) + " |", "|---|" + "--:|" * (len(header) - 1)]
        ways = [("bridge", False, ""), ("bridge", True, ", with the archive"), ("floor", False, ", floor"),
                ("lib", False, ", floor (library call)")]
        for method in SCALED:
            for what, archive, label in ways:
                if not self.scaled(jdk, method, what, archive, ts[0]):
                    continue
                cells = [fmt(r.median()) if (r := self.scaled(jdk, method, what, archive, t)) else "–" for t in ts]
                cells += [f"{e:.2f}" if (e := self.efficiency(jdk, method, what, archive, t)) is not None else "–"
                          for t in ts if t > 1]
                name = f"`{method}`" + (f" ({SMALL} B)" if method in SIZED else "")
                rows.append(f"| {name}{label} | " + " | ".join(cells) + " |")
        return "\n".join(rows)

    def scaling_verdicts(self, jdk):
        if SCALE_AT not in self.threads(jdk):
            return f"- JDK {jdk}: no run at {SCALE_AT} threads."
        out = []
        e = [self.efficiency(jdk, PASS_SCALED, "bridge", False, SCALE_AT, b) for b in (False, True)]
        v = self.note(f"pass-through efficiency at {SCALE_AT} threads", jdk,
                      verdict(e, TARGET_PASS_EFFICIENCY, at_most=False, unit=""))
        if None not in e:
            floor = self.efficiency(jdk, PASS_SCALED, "lib", False, SCALE_AT)
            out.append(f"- `{PASS_SCALED}` (pass-through), JDK {jdk}: efficiency {e[0]:.2f} at {SCALE_AT} threads "
                       f"(fastest forks {e[1]:.2f}), target {v}; its floor, the library call alone, "
                       f"{'–' if floor is None else f'{floor:.2f}'}.")
        e = [self.efficiency(jdk, "jniEvent", "bridge", True, SCALE_AT, b) for b in (False, True)]
        v = self.note(f"`jniEvent` efficiency with the archive at {SCALE_AT} threads", jdk,
                      verdict(e, TARGET_EVENT_EFFICIENCY, at_most=False, unit=""))
        if None not in e:
            plain = self.efficiency(jdk, "jniEvent", "bridge", False, SCALE_AT)
            out.append(f"- `jniEvent` with the archive, JDK {jdk}: efficiency {e[0]:.2f} at {SCALE_AT} threads "
                       f"(fastest forks {e[1]:.2f}), target {v}; without the archive "
                       f"{'–' if plain is None else f'{plain:.2f}'}.")
        with_, without = (self.scaled(jdk, "jniEvent", "bridge", a, SCALE_AT) for a in (True, False))
        if with_ and without:
            g = [with_.median() / without.median(), with_.best(True) / without.best(True)]
            v = self.note(f"`jniEvent` gain from the archive at {SCALE_AT} threads", jdk,
                          verdict(g, TARGET_EVENT_GAIN, at_most=False))
            out.append(f"- `jniEvent` with the archive against without, JDK {jdk}, {SCALE_AT} threads: "
                       f"{g[0]:.2f}× the throughput (fastest forks {g[1]:.2f}×), target {v}.")
        return "\n".join(out)

    # ---- chart ---------------------------------------------------------------------------------------------------

    def chart(self, out_dir, gnuplot):
        """Three panels (ns per call, throughput by size, efficiency by threads), each from a data file beside the
        chart; a series with no figure in this run is left out, and so is a panel with none."""
        def table(name, header, rows, columns):
            path = os.path.join(out_dir, name)
            with open(path, "w") as f:
                f.write(f"# {header}\n")
                for key, cells in rows:
                    f.write(f"{key} " + " ".join("NaN" if c is None else f"{c:.4g}" for c in cells) + "\n")
            # (using clause, title) of each column with at least one figure
            return [(f"'{path}' using {u}", t) for i, (u, t) in enumerate(columns)
                    if any(cells[i] is not None for _, cells in rows)]

        def median(r):
            return r.median() if r else None

        cols, rows = [], []
        for i, j in enumerate(self.jdks):
            cols += [(f"{2 + 2 * i}:xtic(1)", f"bridge, JDK {j}"), (f"{3 + 2 * i}:xtic(1)", f"floor, JDK {j}")]
        for name, kind, _ in METHODS:
            cells = []
            for j in self.jdks:
                cells += [median(self.get(j, name, "bridge")),
                          median(self.get(j, name, "lib" if kind == PASS else "floor"))]
            rows.append((name, cells))
        bars = table("chart-methods.dat", "method, then bridge and floor ns per call per JDK", rows, cols)

        cols, rows = [], []
        series = (("memcpy", "floor", "one malloc + memcpy"), ("jniWrite", "bridge", "jniWrite"),
                  ("jniRead", "bridge", "jniRead"))
        for i, j in enumerate(self.jdks):
            cols += [(f"1:{2 + len(series) * i + k}", f"{t}, JDK {j}") for k, (_, _, t) in enumerate(series)]
        for size in self.sizes():
            cells = []
            for j in self.jdks:
                for m, w, _ in series:
                    r = self.get(j, m, w, size)
                    cells.append(size / r.median() if r else None)
            rows.append((size, cells))
        copies = table("chart-throughput.dat", "bytes, then GB/s per series per JDK", rows, cols)

        scaled = [("jniConnected", "bridge", False), ("jniConnected", "lib", False), ("jniEvent", "bridge", False),
                  ("jniEvent", "bridge", True), ("jniEvent", "floor", False)]
        cols, rows = [], []
        for i, j in enumerate(self.jdks):
            for k, (m, w, a) in enumerate(scaled):
                label = m + (" floor" if w in ("floor", "lib") else "") + (" + archive" if a else "")
                cols.append((f"1:{2 + len(scaled) * i + k}", f"{label}, JDK {j}"))
        for t in sorted({k[4] for k in self.scaling}):
            rows.append((t, [self.efficiency(j, m, w, a, t) for j in self.jdks for m, w, a in scaled]))
        efficiency = table("chart-scaling.dat", "threads, then efficiency per series per JDK", rows, cols)

        panels = []
        if bars:
            panels.append(f"""set title 'ns per call, one thread (log scale): each method beside its floor'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set logscale y
set yrange [1:*]
set ylabel 'ns per call'
set xtics rotate by -45 font ',9'
set key top left
plot {", ".join(f"{u} title '{t}'" for u, t in bars)}
unset logscale
set yrange [*:*]
set xtics norotate font ',10'
set style data linespoints""")
        if copies:
            panels.append(f"""set title 'write and read throughput, one thread'
set logscale xy
set xlabel 'bytes per call'
set ylabel 'GB/s'
set key top left
plot {", ".join(f"{u} with linespoints title '{t}'" for u, t in copies)}
unset logscale""")
        if efficiency:
            panels.append(f"""set title 'efficiency across threads: throughput at N / (N x throughput at 1)'
set logscale x 2
set xtics (1, 2, 4, 8, 16)
set xrange [0.9:18]
set xlabel 'threads'
set ylabel 'efficiency'
set yrange [0:1.2]
set key outside right
plot {", ".join(f"{u} with linespoints title '{t}'" for u, t in efficiency)}
unset logscale""")
        png = os.path.join(out_dir, "bench.png")
        if not gnuplot or not panels:
            return None
        script = (f"set terminal pngcairo size 1500,{500 * len(panels)} font ',10'\nset output '{png}'\n"
                  f"set multiplot layout {len(panels)},1\n" + "\n".join(panels) + "\nunset multiplot\n")
        gp = os.path.join(out_dir, "chart.gp")
        with open(gp, "w") as f:
            f.write(script)
        subprocess.run([gnuplot, gp], check=True)
        return png

    # ---- the page ------------------------------------------------------------------------------------------------

    def page(self, chart_path, findings):
        m = self.machine
        out = [HEADER.format(chart=chart_path, **descriptions(self))]
        out.append("## Machine\n")
        out.append(f"{m.get('cpu', '?')}, {m.get('cores', '?')} logical cores, Linux {m.get('kernel', '?')}; "
                   + ", ".join(f"JDK {j}: {m.get('java ' + str(j), '?')}" for j in self.jdks) + ".")
        loads = m.get("loads", [])
        if loads:
            out.append("\nThe machine's load average (1, 5, 15 minutes) during the run, "
                       + "; ".join(f"{k}: {v}" for k, v in loads) + ". A load above the core count means the "
                       "benchmark threads competed for cores, which widens the fork ranges and lowers the efficiency "
                       "at many threads.")
        out.append("\n## The VM's own call overhead (ns per call)\n")
        out.append(self.baseline_table())
        for j in self.jdks:
            out.append(f"\n## Every method against its floor, FFM and JNA, JDK {j} (ns per call)\n")
            out.append(self.method_table(j))
        out.append("\n## Write and read throughput (GB/s, one thread)\n")
        for j in self.jdks:
            out.append(f"\nJDK {j}:\n")
            out.append(self.throughput_table(j))
        out.append("")
        for j in self.jdks:
            out.append(self.copy_verdicts(j))
        out.append("\n## Throughput across threads (M calls per second, all threads together)\n")
        out.append(SCALING_TEXT)
        for j in self.jdks:
            if self.threads(j):
                out.append(f"\nJDK {j}:\n")
                out.append(self.scaling_table(j))
        out.append("")
        for j in self.jdks:
            out.append(self.scaling_verdicts(j))
        if self.mesh:
            out.append("\n## The loopback across processes\n")
            out.append(mesh_section(self.mesh))
        if findings:
            out.append("\n" + findings.strip())
        out.append("\n## Targets met and missed\n")
        out.append(self.closing())
        return "\n".join(out) + "\n"

    def closing(self):
        missed = [(w, j, t) for w, j, t in self.verdicts if "missed" in t]
        met = [(w, j, t) for w, j, t in self.verdicts if t.endswith("met")]
        lines = [f"By the rule above, {len(met)} targets are met and {len(missed)} missed."]
        if missed:
            lines.append("Missed:\n")
            lines += [f"- {w}, JDK {j}: {t.replace('**', '')}" for w, j, t in missed]
        return "\n".join(lines)


def size_label(size):
    if size >= 1 << 20:
        return f"{size >> 20} MiB"
    if size >= 1 << 10:
        return f"{size >> 10} KiB"
    return f"{size} B"


def descriptions(report):
    forks = set()
    iterations = set()
    for r in report.single.values():
        forks.add(len(r.forks))
        iterations.add(len(r.forks[0]) if r.forks else 0)
    return {"forks": "/".join(str(f) for f in sorted(forks)) or "?",
            "iterations": "/".join(str(i) for i in sorted(iterations)) or "?"}


HEADER = """# Benchmarks

What each of the 24 native methods costs next to the least it could cost (its floors), next to what users of FFM
(JDK 25) and JNA write instead, and how the calls scale across threads, with and without an application class-data
archive. Every figure is from one run of `make bench` (JMH, JSON in `build/bench/results`), and this page is written
from that JSON by `bench/report.py`.

![ns per call of every method beside its floor, write and read throughput, and efficiency across threads]({chart})

## What is measured, and how

- **The library.** A benchmark build of `libzvDllConnect.so` (`bench/connlib`) whose operations do the least their
  contract allows: fixed results, out-ints, texts (version 24 bytes, identities 32, addresses about 19, a reply of 64,
  a notification of 128) and records (a session description, four LAN scan records); read copies the bytes it
  reports from a static buffer, write reads nothing. What is timed is the module and the VM.
- **Floors** (`bench/floors`, a bench-only native module), for every method: an empty native method of the same Java
  signature (measured once per signature); the same plus the method's one library call; and the library call plus
  exactly the JNI calls the method is required to make, written straight without our helpers (the same class and
  field lookups on every call, the per-call buffers the contract asks for, `malloc`/`free` for write and read, the
  configuration's switch searched for in `jniSetConfig`'s). A pass-through method's floor is its library call.
- **FFM** (JDK 25) and **JNA** (5.19.1, direct mapping), written as their competent users write them: handles and
  bindings made once, one native buffer per thread reused for out-ints, records and bytes, out-object fields set in
  Java. The FFM cases "arena per call" open a confined arena on every call, as a first attempt often does; they are
  kept beside, labelled as such. FFM and JNA cover one or more methods of each kind: `jniSetConfig`,
  `jniConnected`, `jniVersion`, `jniEvent`, `jniInfo`, `jniWrite`, `jniRead`, `jniServerReply`, `jniLanScanResult`
  and `jniPeerFwdStatUsed`.
- **JMH 1.37**: {forks} forks per case, {iterations} measured iterations each, results into JMH's `Blackhole`; the
  VMs run with `-Xms1g -Xmx1g` and never under `-Xcheck:jni`. A figure is the median of all measured iterations of
  all forks; the range in brackets runs from the fastest fork's median to the slowest's.
- **The rule.** A target is met when both the ratio of the medians and the ratio of the fastest forks' medians are
  within it; it is missed otherwise. On a shared machine the fastest fork is the one least disturbed, so a target
  that only the medians miss points at the machine rather than the code. Targets: a pass-through method
  at most 1.10× its library call, every other method at most 1.15× its floor, `jniWrite` and `jniRead` at 1 MiB at
  least 0.80× the throughput of one allocation plus one `memcpy`; across threads, see below.
"""

SCALING_TEXT = """JMH's thread counts (`-t`), each thread with out-objects of its own; efficiency is the throughput at N
threads divided by N times the throughput at one. Each case three ways: plain, with an application class-data
archive holding our classes (JDK 17: a dynamic archive, `-XX:ArchiveClassesAtExit` in a training run, then
`-XX:SharedArchiveFile`; JDK 25: its AOT cache, `-XX:AOTCacheOutput`, then `-XX:AOTCache`), and its floor without
the archive. The run checks that the out-object classes were loaded from the archive ("source: shared objects file")
before it counts a figure as with the archive. Targets at 8 threads: the pass-through method at least 0.90
efficiency; `jniEvent` with the archive at least 0.80 efficiency and at least 2.5× its throughput without."""


def read_machine(path):
    m = {"loads": []}
    if not os.path.exists(path):
        return m
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition(": ")
            if key.startswith("load "):
                m["loads"].append((key[5:], value))
            else:
                m[key] = value
    return m


def read_mesh(path):
    """The 'result' lines of the mesh benchmark (loopback/bench/mesh_bench.cpp), or {} without its output."""
    found = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3 and parts[0] == "result":
                    found[parts[1]] = [float(x) for x in parts[2:]]
    return found if {"bulk", "trip"} <= found.keys() else {}


def mesh_section(mesh):
    (mesh_rate, plain_rate), (mesh_trip, plain_trip) = mesh["bulk"], mesh["trip"]
    bulk_ratio, trip_ratio = mesh_rate / plain_rate, mesh_trip / plain_trip
    load = mesh.get("load", [])
    lines = [
        "The loopback library's mesh mode between two processes against a plain Unix socket between the same two "
        "processes, in the same run (loopback/bench/mesh_bench.cpp; best of "
        f"{int(mesh.get('rounds', [5])[0])} round(s), the two taking turns). "
        "Throughput: 20 000 messages of 64 KiB, the reader taking each whole on its read event. Round trip: a "
        "64-byte message written, its event taken, read, and answered the same way, 20 000 times.",
        "",
        "| case | mesh | plain socket | mesh / plain | target | verdict |",
        "|---|---|---|---|---|---|",
        f"| 64 KiB messages (MiB/s) | {mesh_rate:.0f} | {plain_rate:.0f} | {bulk_ratio:.2f} | at least 0.8 | "
        f"{'met' if bulk_ratio >= 0.8 else '**missed**'} |",
        f"| 64-byte round trip (µs) | {mesh_trip:.1f} | {plain_trip:.1f} | {trip_ratio:.2f} | at most 2 | "
        f"{'met' if trip_ratio <= 2 else '**missed**'} |",
    ]
    if "close" in mesh:
        median, slowest = mesh["close"][:2]
        lines += ["", f"A peer killed with kill -9: its session's close event came after {median:.2f} ms "
                      f"(median of the kills), {slowest:.2f} ms at the slowest."]
    if len(load) == 3:
        lines += ["", f"Load average (1, 5, 15 minutes) at the end of this benchmark: {load[0]:.2f}, {load[1]:.2f}, "
                      f"{load[2]:.2f}."]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--results", required=True)
    ap.add_argument("--out")
    ap.add_argument("--gnuplot", default="")
    ap.add_argument("--chart-path", default="bench.png", help="the chart's path as BENCHMARKS.md links it")
    ap.add_argument("--findings", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "findings.md"),
                    help="hand-written notes on where the time goes, placed before the closing note")
    args = ap.parse_args()
    out_dir = args.out or args.results
    single, scaling = load(args.results)
    if not single and not scaling:
        sys.exit(f"report.py: no JMH results in {args.results}")
    report = Report(single, scaling, read_machine(os.path.join(args.results, "machine.txt")))
    report.mesh = read_mesh(os.path.join(args.results, "mesh.txt"))
    findings = ""
    if args.findings and os.path.exists(args.findings):
        with open(args.findings) as f:
            findings = f.read()
    page = report.page(args.chart_path, findings)
    report.chart(out_dir, args.gnuplot)
    with open(os.path.join(out_dir, "BENCHMARKS.md"), "w") as f:
        f.write(page)


if __name__ == "__main__":
    main()
