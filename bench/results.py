"""Loading: the files of one run of bench/run-bench as records.

DIR/single-<jdk>.json (one thread, every case) and DIR/scaling-<jdk>-<plain|archive>-t<N>.json (throughput at N
threads) are JMH's JSON; DIR/machine.txt is the machine and its load; DIR/mesh.txt the mesh benchmark's output.
"""

import glob
import json
import os
import statistics
from dataclasses import dataclass, field

SMALL = 64  # bytes of a transfer outside the throughput series


@dataclass
class Record:
    """One benchmark case of one JDK: its measured iterations, fork by fork."""

    case: str  # <method>_<what>, as the JMH method is named
    size: int
    threads: int
    throughput: bool  # ops per time (the scaling runs) rather than time per op
    jdk: int
    archive: bool
    forks: list

    @property
    def method(self):
        return self.case.rsplit("_", 1)[0]

    def median(self):
        """The median of every measured iteration, all forks together."""
        return statistics.median(x for f in self.forks for x in f)

    def fork_medians(self):
        return [statistics.median(f) for f in self.forks]

    def best(self):
        """The median of the fastest fork: on a shared machine the one least disturbed."""
        m = self.fork_medians()
        return max(m) if self.throughput else min(m)


def record(entry):
    args = " ".join(entry.get("jvmArgs", []))
    return Record(case=entry["benchmark"].rsplit(".", 1)[1],
                  size=int((entry.get("params") or {}).get("size", SMALL)),
                  threads=entry["threads"],
                  throughput=entry["mode"] == "thrpt",
                  jdk=int(entry["jdkVersion"].split(".")[0]),
                  archive="SharedArchiveFile" in args or "AOTCache=" in args,
                  forks=[f for f in entry["primaryMetric"]["rawData"] if f])


@dataclass
class Run:
    single: dict = field(default_factory=dict)   # (jdk, case, size) -> Record
    scaling: dict = field(default_factory=dict)  # (jdk, case, archive, threads) -> Record
    machine: dict = field(default_factory=dict)
    mesh: dict = field(default_factory=dict)

    @property
    def jdks(self):
        return sorted({k[0] for k in self.single} | {k[0] for k in self.scaling})

    def get(self, jdk, case, size=SMALL):
        return self.single.get((jdk, case, size))

    def scaled(self, jdk, case, archive, threads):
        return self.scaling.get((jdk, case, archive, threads))

    def threads(self, jdk=None):
        return sorted({k[3] for k in self.scaling if jdk is None or k[0] == jdk})

    def sizes(self, cases):
        return sorted({k[2] for k in self.single if k[1] in cases})

    def efficiency(self, jdk, case, archive, threads, best=False):
        """Throughput at `threads` ÷ (threads × throughput at one), of the medians or of the fastest forks."""
        one, n = self.scaled(jdk, case, archive, 1), self.scaled(jdk, case, archive, threads)
        if not (one and n):
            return None
        if best:
            return n.best() / (threads * one.best())
        return n.median() / (threads * one.median())


def read_machine(path):
    m = {"loads": []}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                key, _, value = line.strip().partition(": ")
                if key.startswith("load "):
                    m["loads"].append((key[5:], value))
                else:
                    m[key] = value
    return m


def read_mesh(path):
    """The 'result' lines of the mesh benchmark, or {} without its output."""
    found = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3 and parts[0] == "result":
                    found[parts[1]] = [float(x) for x in parts[2:]]
    return found if {"bulk", "trip"} <= found.keys() else {}


def load(results_dir):
    run = Run()
    for path in sorted(glob.glob(os.path.join(results_dir, "*.json"))):
        with open(path) as f:
            for entry in json.load(f):
                r = record(entry)
                if r.throughput:
                    run.scaling[(r.jdk, r.case, r.archive, r.threads)] = r
                else:
                    run.single[(r.jdk, r.case, r.size)] = r
    run.machine = read_machine(os.path.join(results_dir, "machine.txt"))
    run.mesh = read_mesh(os.path.join(results_dir, "mesh.txt"))
    return run
