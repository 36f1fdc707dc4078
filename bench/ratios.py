"""Interleaved rounds and the one ratio table that scripts/bench prints.

A figure is measured as rounds: in each round the utility and every reference
run once, in an order rotated from round to round (so neither side always
runs on a warm or a cold machine), and the ratio utility / reference is taken
round by round. A figure's row gives the medians and the min / median / max of
those per-round ratios against the fastest reference of each round.

    rounds = ratios.interleaved({"utility": run_u, "tftp-hpa": run_t}, rounds=5)
    ratios.record("TFTP upload, 4 MiB", rounds, utility="utility", unit="ms",
                  goal="median <= 1.0, max <= 1.05", goal_median=1.0, goal_max=1.05)

record() prints the row at once and, when CORVANE_BENCH_TABLE names a file,
appends it there as one JSON line; scripts/bench prints that file as the table
at the end (print_table). A higher-is-better figure (a rate) passes
higher_is_better=True: its ratio is then utility / reference as well, and the
goal is a floor.
"""

import json
import os
import statistics


def pinned(argv):
    """argv run on the CPUs that BENCH_CPUS names (taskset's list), if any."""
    cpus = os.environ.get("BENCH_CPUS")
    return ["taskset", "-c", cpus, *argv] if cpus else list(argv)


def interleaved(runs, rounds=5):
    """runs: {name: callable returning a number}. Returns {name: [values]}
    with index i of every list from round i."""
    names = list(runs)
    values = {n: [None] * rounds for n in names}
    for i in range(rounds):
        order = names[i % len(names):] + names[:i % len(names)]
        for n in order:
            values[n][i] = runs[n]()
    return values


def _round_ratios(rounds, utility, higher_is_better, reference=None):
    refs = [reference] if reference else [n for n in rounds if n != utility]
    out = []
    for i, u in enumerate(rounds[utility]):
        ref_values = [rounds[r][i] for r in refs if rounds[r][i] is not None]
        if u is None or not ref_values:
            continue
        best = max(ref_values) if higher_is_better else min(ref_values)
        if best:
            out.append(u / best)
    return out


def record(figure, rounds, utility="utility", unit="ms", goal="", goal_median=None,
           goal_max=None, higher_is_better=False, goal_value=None, reference=None):
    """goal_value: a goal on the utility's own median (an absolute figure).
    reference: the ratios against that one reference rather than the fastest
    of each round (among several equally fast peers, the fastest of a round
    is faster than each of them usually is)."""
    ratios = _round_ratios(rounds, utility, higher_is_better, reference)
    med = {n: statistics.median([v for v in vs if v is not None]) for n, vs in rounds.items()
           if any(v is not None for v in vs)}
    row = {
        "figure": figure,
        "utility": med.get(utility),
        "references": {n: v for n, v in med.items() if n != utility},
        "unit": unit,
        "ratio": [min(ratios), statistics.median(ratios), max(ratios)] if ratios else None,
        "goal": goal,
        "met": (_met(ratios, goal_median, goal_max, higher_is_better) if goal_value is None
                else med[utility] <= goal_value),
        "rounds": len(rounds[utility]),
    }
    print(_format(row), flush=True)
    path = os.environ.get("CORVANE_BENCH_TABLE")
    if path:
        with open(path, "a") as f:
            f.write(json.dumps(row) + "\n")
    return row


def _met(ratios, goal_median, goal_max, higher_is_better):
    if not ratios or (goal_median is None and goal_max is None):
        return None
    med, worst = statistics.median(ratios), (min(ratios) if higher_is_better else max(ratios))
    ok = True
    if goal_median is not None:
        ok &= med >= goal_median if higher_is_better else med <= goal_median
    if goal_max is not None:
        ok &= worst >= goal_max if higher_is_better else worst <= goal_max
    return ok


def _format(row):
    refs = ", ".join(f"{n} {v:.1f}" for n, v in row["references"].items())
    ratio = "/".join(f"{r:.2f}" for r in row["ratio"]) if row["ratio"] else "-"
    met = {True: "met", False: "NOT MET", None: ""}[row["met"]]
    u = f"{row['utility']:.1f}" if row["utility"] is not None else "-"
    return (f"| {row['figure']} | {u} {row['unit']} | {refs} {row['unit']} | {ratio} | "
            f"{row['goal']} {met} |")


def print_table(path):
    print("| Figure | Utility | References (median) | Ratio min/median/max | Goal |")
    print("|---|---|---|---|---|")
    if not os.path.exists(path):
        return
    with open(path) as f:
        for line in f:
            print(_format(json.loads(line)))


def pin_from_env():
    """Pins this process, and so every program it starts, to the CPUs that
    BENCH_CPUS names (taskset's list: "2,3" or "2-3"); does nothing without
    it. Returns the CPUs, or None."""
    spec = os.environ.get("BENCH_CPUS", "").strip()
    if not spec:
        return None
    cpus = set()
    for part in spec.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    os.sched_setaffinity(0, cpus)
    return sorted(cpus)


if __name__ == "__main__":
    import sys
    print_table(sys.argv[1])
