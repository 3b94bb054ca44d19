"""Rendering: the generated part of BENCHMARKS.md (Markdown tables and verdict lines) and the chart, from a run's
records (results.py) and their verdicts (verdicts.py)."""

import os
import subprocess

from results import SMALL
from verdicts import find

SIZED = ("jniWrite", "jniRead")


def fmt(x):
    """Three significant figures, no exponent."""
    if x is None:
        return "–"
    if x >= 99.95:
        return f"{x:.0f}"
    if x >= 9.995:
        return f"{x:.1f}"
    if x >= 0.9995:
        return f"{x:.2f}"
    return f"{x:.3f}"


def ratio(x):
    return "–" if x is None else f"{x:.2f}×"


def median(r):
    return r.median() if r else None


def size_label(size):
    if size >= 1 << 20:
        return f"{size >> 20} MiB"
    if size >= 1 << 10:
        return f"{size >> 10} KiB"
    return f"{size} B"


def label(method):
    return f"`{method}`" + (f" ({SMALL} B)" if method in SIZED else "")


def table(header, rows, align):
    return "\n".join(["| " + " | ".join(header) + " |", "|" + "|".join(align) + "|"]
                     + ["| " + " | ".join(r) + " |" for r in rows])


def targets_table(targets):
    rows = []
    for t in targets.rows:
        bound = f"{'at most' if 'at_most' in t else 'at least'} {t.get('at_most', t.get('at_least')):g}"
        where = [size_label(t["size"])] if "size" in t else []
        where += [f"{t['threads']} threads"] if "threads" in t else []
        where += ["with the archive"] if t.get("archive") else []
        against = t.get("against", "").replace("{method}", "<method>")
        rows.append([t["of"], t["metric"] + (f" ({', '.join(where)})" if where else ""), bound,
                     f"`{against}`" if against else "–"])
    return table(["of", "metric", "bound", "against"], rows, ["---", "---", "---", "---"])


def run_line(run):
    forks = sorted({len(r.forks) for r in run.single.values()})
    iterations = sorted({len(r.forks[0]) for r in run.single.values() if r.forks})
    m = run.machine
    out = [f"JMH: {'/'.join(map(str, forks)) or '?'} forks per case, {'/'.join(map(str, iterations)) or '?'} measured "
           "iterations each.",
           "",
           f"{m.get('cpu', '?')}, {m.get('cores', '?')} logical cores, Linux {m.get('kernel', '?')}; "
           + ", ".join(f"JDK {j}: {m.get('java ' + str(j), '?')}" for j in run.jdks) + "."]
    if m.get("loads"):
        out += ["", "The machine's load average (1, 5, 15 minutes) during the run, "
                + "; ".join(f"{k}: {v}" for k, v in m["loads"]) + ". A load above the core count means the benchmark "
                "threads competed for cores, which widens the fork ranges and lowers the efficiency at many threads."]
    return "\n".join(out)


def baseline_table(run):
    rows = []
    for text, case in [("blank JNI call (static, no arguments)", "blank_jni"), ("blank FFM downcall", "blank_ffm"),
                       ("blank FFM downcall, `Linker.Option.critical(false)`", "blank_ffmCritical")]:
        rows.append([text] + [fmt(median(run.get(j, case))) for j in run.jdks])
    return table(["call"] + [f"JDK {j}" for j in run.jdks], rows, ["---"] + ["--:"] * len(run.jdks))


def method_table(run, targets, verdicts, jdk):
    rows = []
    for method, kind in targets.kinds.items():
        bridge = run.get(jdk, f"{method}_bridge")
        if bridge is None:
            continue
        v = find(verdicts, "time", f"{method}_bridge", jdk)
        floor = run.get(jdk, v.against) if v else None
        fm = bridge.fork_medians()
        rows.append([label(method), kind, f"`{v.against}`" if v else "–", fmt(median(floor)),
                     f"{fmt(bridge.median())} ({fmt(min(fm))}–{fmt(max(fm))})",
                     ratio(v.ratios[0] if v else None), ratio(v.ratios[1] if v else None), v.text() if v else "–",
                     fmt(median(run.get(jdk, f"{method}_ffm"))), fmt(median(run.get(jdk, f"{method}_jna")))])
    return table(["method", "kind", "floor", "floor ns", "bridge (fork medians)", "bridge ÷ floor", "fastest forks",
                  "target", "FFM", "JNA"], rows, ["---", "---", "---", "--:", "--:", "--:", "--:", "---", "--:", "--:"])


def throughput_table(run, jdk):
    """GB/s (bytes per ns) of write and read at each size, beside one allocation plus one memcpy."""
    ways = ("bridge", "floor", "jna", "ffm", "ffmArena")
    rows = []
    for size in run.sizes({f"{m}_bridge" for m in SIZED}):
        def gbps(case):
            r = run.get(jdk, case, size)
            return fmt(size / r.median()) if r else "–"
        rows.append([size_label(size), gbps("memcpy_floor")] + [gbps(f"{m}_{w}") for m in SIZED for w in ways])
    header = ["size", "memcpy"]
    for m in SIZED:
        header += [f"`{m}`", "floor", "JNA", "FFM", "FFM, arena per call"]
    return table(header, rows, ["--:"] * len(header))


def verdict_lines(verdicts, jdk, metrics):
    """One line per target of these metrics: both ratios and the verdict."""
    out = []
    for v in verdicts:
        if v.jdk == jdk and v.target["metric"] in metrics:
            unit = "" if v.target["metric"] == "efficiency" else "×"
            figures = "not measured" if v.met is None else \
                f"{v.ratios[0]:.2f}{unit} (fastest forks {v.ratios[1]:.2f}{unit}), target {v.text()}"
            out.append(f"- {v.name()}, JDK {jdk}: {figures}.")
    return "\n".join(out)


def scaling_rows(run, targets, jdk):
    """(case, archive, row label) of each method scaled in this run: plain, with the archive, then its floor."""
    out = []
    for method in targets.kinds:
        floor, bridge = targets.floor_of(method), f"{method}_bridge"
        if not run.scaled(jdk, bridge, False, 1):
            continue
        for case, archive, text in [(bridge, False, label(method)), (bridge, True, f"{label(method)}, with the archive"),
                                    (floor, False, f"{label(method)}, floor (`{floor}`)")]:
            if run.scaled(jdk, case, archive, 1):
                out.append((case, archive, text))
    return out


def scaling_table(run, targets, jdk):
    ts = run.threads(jdk)
    rows = []
    for case, archive, text in scaling_rows(run, targets, jdk):
        cells = [fmt(median(run.scaled(jdk, case, archive, t))) for t in ts]
        cells += [f"{e:.2f}" if (e := run.efficiency(jdk, case, archive, t)) is not None else "–" for t in ts if t > 1]
        rows.append([text] + cells)
    header = ["case"] + [f"{t} thr." for t in ts] + [f"efficiency at {t}" for t in ts if t > 1]
    return table(header, rows, ["---"] + ["--:"] * (len(header) - 1))


def mesh_section(mesh, verdicts):
    (mesh_rate, plain_rate), (mesh_trip, plain_trip) = mesh["bulk"], mesh["trip"]
    bulk, trip = (next(v for v in verdicts if v.target["metric"] == "mesh" and v.case == c) for c in ("bulk", "trip"))
    lines = [
        "The loopback library's mesh mode between two processes against a plain Unix socket between the same two "
        "processes, in the same run (loopback/bench/mesh_bench.cpp; best of "
        f"{int(mesh.get('rounds', [5])[0])} round(s), the two taking turns). "
        "Throughput: 20 000 messages of 64 KiB, the reader taking each whole on its read event. Round trip: a "
        "64-byte message written, its event taken, read, and answered the same way, 20 000 times.",
        "",
        table(["case", "mesh", "plain socket", "mesh / plain", "target"],
              [["64 KiB messages (MiB/s)", f"{mesh_rate:.0f}", f"{plain_rate:.0f}", f"{bulk.ratios[0]:.2f}",
                bulk.text()],
               ["64-byte round trip (µs)", f"{mesh_trip:.1f}", f"{plain_trip:.1f}", f"{trip.ratios[0]:.2f}",
                trip.text()]], ["---", "--:", "--:", "--:", "---"]),
    ]
    if "close" in mesh:
        median_ms, slowest = mesh["close"][:2]
        lines += ["", f"A peer killed with kill -9: its session's close event came after {median_ms:.2f} ms "
                      f"(median of the kills), {slowest:.2f} ms at the slowest."]
    load = mesh.get("load", [])
    if len(load) == 3:
        lines += ["", f"Load average (1, 5, 15 minutes) at the end of this benchmark: {load[0]:.2f}, {load[1]:.2f}, "
                      f"{load[2]:.2f}."]
    return "\n".join(lines)


def closing(verdicts):
    met = [v for v in verdicts if v.met]
    missed = [v for v in verdicts if v.met is False]
    absent = [v for v in verdicts if v.met is None]
    lines = [f"Of {len(verdicts)} targets (bench/targets.toml, for each JDK), {len(met)} are met, {len(missed)} "
             f"missed and {len(absent)} not measured in this run."]

    def listing(title, vs):
        return [f"\n{title}:\n"] + [f"- {v.name()}{f', JDK {v.jdk}' if v.jdk else ''}: {v.text().replace('**', '')}"
                                    for v in vs]
    if missed:
        lines += listing("Missed", missed)
    if absent:
        lines += listing("Not measured", absent)
    return "\n".join(lines)


def generated(run, targets, verdicts):
    """The generated part of BENCHMARKS.md."""
    out = ["## Targets\n", targets_table(targets), "\n## Machine\n", run_line(run),
           "\n## The VM's own call overhead (ns per call)\n", baseline_table(run)]
    for j in run.jdks:
        out += [f"\n## Every method against the floor of its kind, FFM and JNA, JDK {j} (ns per call)\n",
                method_table(run, targets, verdicts, j)]
    out.append("\n## Write and read throughput (GB/s, one thread)")
    for j in run.jdks:
        out += [f"\nJDK {j}:\n", throughput_table(run, j)]
    out.append("")
    out += [line for j in run.jdks if (line := verdict_lines(verdicts, j, ("throughput",)))]
    out.append("\n## Throughput across threads (M calls per second, all threads together)")
    for j in run.jdks:
        if run.threads(j):
            out += [f"\nJDK {j}:\n", scaling_table(run, targets, j)]
    out.append("")
    out += [line for j in run.jdks if (line := verdict_lines(verdicts, j, ("efficiency", "gain")))]
    if run.mesh:
        out += ["\n## The loopback across processes\n", mesh_section(run.mesh, verdicts)]
    out += ["\n## Targets met and missed\n", closing(verdicts)]
    return "\n".join(out)


# ---- the chart -------------------------------------------------------------------------------------------------------

def chart(run, targets, out_dir, gnuplot):
    """Three panels (ns per call, throughput by size, efficiency by threads), each from a data file beside the
    chart; a series with no figure in this run is left out, and so is a panel with none."""
    def data(name, header, rows, columns):
        path = os.path.join(out_dir, name)
        with open(path, "w") as f:
            f.write(f"# {header}\n")
            for key, cells in rows:
                f.write(f"{key} " + " ".join("NaN" if c is None else f"{c:.4g}" for c in cells) + "\n")
        # (using clause, title) of each column with at least one figure
        return [(f"'{path}' using {u}", t) for i, (u, t) in enumerate(columns)
                if any(cells[i] is not None for _, cells in rows)]

    cols = []
    for i, j in enumerate(run.jdks):
        cols += [(f"{2 + 2 * i}:xtic(1)", f"bridge, JDK {j}"), (f"{3 + 2 * i}:xtic(1)", f"floor, JDK {j}")]
    rows = [(m, [x for j in run.jdks for x in (median(run.get(j, f"{m}_bridge")),
                                                median(run.get(j, targets.floor_of(m))))]) for m in targets.kinds]
    bars = data("chart-methods.dat", "method, then bridge and floor ns per call per JDK", rows, cols)

    series = (("memcpy_floor", "one malloc + memcpy"), ("jniWrite_bridge", "jniWrite"), ("jniRead_bridge", "jniRead"))
    cols = [(f"1:{2 + len(series) * i + k}", f"{t}, JDK {j}") for i, j in enumerate(run.jdks)
            for k, (_, t) in enumerate(series)]
    rows = []
    for size in run.sizes({c for c, _ in series}):
        rows.append((size, [size / r.median() if (r := run.get(j, c, size)) else None
                            for j in run.jdks for c, _ in series]))
    copies = data("chart-throughput.dat", "bytes, then GB/s per series per JDK", rows, cols)

    scaled = [("jniConnected_bridge", False, "jniConnected"), ("passThrough_floor", False, "pass-through floor"),
              ("jniEvent_bridge", False, "jniEvent"), ("jniEvent_bridge", True, "jniEvent + archive"),
              ("jniEvent_floor", False, "jniEvent floor")]
    cols = [(f"1:{2 + len(scaled) * i + k}", f"{t}, JDK {j}") for i, j in enumerate(run.jdks)
            for k, (_, _, t) in enumerate(scaled)]
    rows = [(t, [run.efficiency(j, c, a, t) for j in run.jdks for c, a, _ in scaled]) for t in run.threads()]
    efficiency = data("chart-scaling.dat", "threads, then efficiency per series per JDK", rows, cols)

    panels = []
    if bars:
        panels.append(f"""set title 'ns per call, one thread (log scale): each method beside the floor of its kind'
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
    if not gnuplot or not panels:
        return None
    png = os.path.join(out_dir, "bench.png")
    script = (f"set terminal pngcairo size 1500,{500 * len(panels)} font ',10'\nset output '{png}'\n"
              f"set multiplot layout {len(panels)},1\n" + "\n".join(panels) + "\nunset multiplot\n")
    gp = os.path.join(out_dir, "chart.gp")
    with open(gp, "w") as f:
        f.write(script)
    subprocess.run([gnuplot, gp], check=True)
    return png
