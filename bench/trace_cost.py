#!/usr/bin/env python3
"""The trace's cost per call, from a benchmark run: each traced case (traced-17.json) against the same case
untraced (single-17.json), set against the library's own time per call as the traces of the run measured it (the
median of their "ns"). Writes trace-cost.md into the results folder and prints it.
    trace_cost.py --results <folder> --traces <folder of the run's traces>
"""
import argparse
import json
import pathlib
import statistics

RECORDS_PER_TRACE = 200_000  # enough for a median; a fast case's trace holds millions


def scores(path):
    if not path.exists():
        return {}
    out = {}
    for r in json.loads(path.read_text()):
        name = r["benchmark"].rsplit(".", 2)
        key = name[-2] + "." + name[-1]
        size = r.get("params", {}).get("size")
        if size not in (None, "64"):
            continue
        out[key] = r["primaryMetric"]["score"]  # ns/op
    return out


def library_times(folder):
    times, dropped = {}, 0
    for trace in sorted(pathlib.Path(folder).glob("*.trace")):
        with trace.open() as f:
            for i, line in enumerate(f):
                if i > RECORDS_PER_TRACE:
                    break
                try:
                    r = json.loads(line)
                except ValueError:
                    continue
                if "op" in r:
                    times.setdefault(r["op"], []).append(r["ns"])
                dropped += r.get("dropped", 0)
    return {op: statistics.median(ns) for op, ns in times.items()}, dropped


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--results", required=True)
    a.add_argument("--traces", required=True)
    args = a.parse_args()
    results = pathlib.Path(args.results)
    plain, traced = scores(results / "single-17.json"), scores(results / "traced-17.json")
    library, dropped = library_times(args.traces)
    lines = ["| case | untraced ns/call | traced ns/call | the trace's cost | the library's own time (median, from the trace) | cost / library time |",
             "|---|---|---|---|---|---|"]
    for case in sorted(traced):
        method = case.split(".")[1].replace("_bridge", "")
        op = "zvc" + method[3:]
        lib = library.get(op)
        base = plain.get(case)
        cost = traced[case] - base if base is not None else None
        fmt = lambda v: "–" if v is None else f"{v:.1f}"
        ratio = f"{cost / lib:.1f}×" if cost is not None and lib else "–"
        lines.append(f"| `{case}` | {fmt(base)} | {fmt(traced[case])} | {fmt(cost)} | {fmt(lib)} | {ratio} |")
    lines.append("")
    lines.append(f"Records dropped by the traces' full buffers in the part read: {dropped}.")
    text = "\n".join(lines) + "\n"
    (results / "trace-cost.md").write_text(text)
    print(text)


if __name__ == "__main__":
    main()
