"""Verdicts: a run's records (results.py) judged against the targets of bench/targets.toml."""

import tomllib
from dataclasses import dataclass
from typing import Optional


@dataclass
class Targets:
    kinds: dict  # method -> kind, in the class's order
    rows: list   # the [[target]] rows as read

    def methods_of(self, kind):
        return [m for m, k in self.kinds.items() if k == kind]

    def floor_of(self, method):
        """The case a method's time is set against: the `against` of its kind's time target."""
        for t in self.rows:
            if t["metric"] == "time" and t["of"] == self.kinds.get(method):
                return t["against"].format(method=method)
        return None


def load_targets(path):
    with open(path, "rb") as f:
        data = tomllib.load(f)
    return Targets(kinds=data["kinds"], rows=data["target"])


@dataclass
class Verdict:
    target: dict
    jdk: Optional[int]     # None for the mesh, which runs no VM
    case: str              # what is judged: a JMH case, or the mesh's "bulk" or "trip"
    ratios: list           # the median ratio and the fastest forks' ratio (one figure for the mesh); None if missing

    @property
    def at_most(self):
        return "at_most" in self.target

    @property
    def bound(self):
        return self.target["at_most"] if self.at_most else self.target["at_least"]

    @property
    def against(self):
        a = self.target.get("against")
        return a.format(method=self.case.rsplit("_", 1)[0]) if a else None

    @property
    def met(self):
        """True or False by the rule, None when a figure is missing."""
        if not self.ratios or any(r is None for r in self.ratios):
            return None
        return all(r <= self.bound if self.at_most else r >= self.bound for r in self.ratios)

    def bound_text(self):
        unit = "" if self.target["metric"] == "efficiency" else "×"
        return f"{'≤' if self.at_most else '≥'} {self.bound:.2f}{unit}"

    def text(self):
        if self.met is None:
            return f"{self.bound_text()}: not measured"
        return f"{self.bound_text()}: {'met' if self.met else '**missed**'}"

    def name(self):
        """What the target is about, for the list of targets met and missed."""
        t, method = self.target, f"`{self.case.rsplit('_', 1)[0]}`"
        metric = t["metric"]
        if metric == "time":
            return f"{method} ÷ `{self.against}`"
        if metric == "throughput":
            return f"{method} at {t['size'] >> 20} MiB against `{self.against}`"
        if metric == "efficiency":
            return f"{method}{' with the archive' if t.get('archive') else ''} efficiency at {t['threads']} threads"
        if metric == "gain":
            return f"{method} gain from the archive at {t['threads']} threads"
        return {"bulk": "mesh ÷ plain socket, 64 KiB messages", "trip": "mesh ÷ plain socket, 64-byte round trip"}[
            self.case]


def ratio_pair(a, b, invert=False):
    """a ÷ b of the medians and of the fastest forks; b ÷ a with invert. None where either is missing."""
    if not (a and b):
        return [None, None]
    if invert:
        a, b = b, a
    return [a.median() / b.median(), a.best() / b.best()]


def judge_one(run, target, jdk, case):
    metric = target["metric"]
    v = Verdict(target, jdk, case, [None, None])
    if metric == "time":
        v.ratios = ratio_pair(run.get(jdk, case), run.get(jdk, v.against))
    elif metric == "throughput":  # the records are times per call: the other's time ÷ the case's
        size = target["size"]
        v.ratios = ratio_pair(run.get(jdk, case, size), run.get(jdk, v.against, size), invert=True)
    elif metric == "efficiency":
        archive = target.get("archive", False)
        v.ratios = [run.efficiency(jdk, case, archive, target["threads"], best) for best in (False, True)]
    elif metric == "gain":
        t = target["threads"]
        v.ratios = ratio_pair(run.scaled(jdk, case, True, t), run.scaled(jdk, case, False, t))
    else:
        raise ValueError(f"targets.toml: unknown metric {metric!r}")
    return v


def judge(run, targets):
    """Every target for every JDK of the run (the mesh's once); a figure the run lacks is 'not measured'."""
    out = []
    for t in targets.rows:
        if t["metric"] == "mesh":
            pair = run.mesh.get(t["of"])
            out.append(Verdict(t, None, t["of"], [pair[0] / pair[1]] if pair else [None]))
            continue
        cases = [f"{m}_bridge" for m in targets.methods_of(t["of"])] or [t["of"]]
        for jdk in run.jdks:
            out += [judge_one(run, t, jdk, c) for c in cases]
    return out


def find(verdicts, metric, case, jdk):
    return next((v for v in verdicts if v.target["metric"] == metric and v.case == case and v.jdk == jdk), None)
