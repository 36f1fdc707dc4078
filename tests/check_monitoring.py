#!/usr/bin/env python3
"""The shipped monitoring files speak of metrics that the watch serves.

Every corvane_* metric that a rule or a dashboard query names must be one
that `corvane-cli watch --help` documents (and so one the watch serves: its
lab test scrapes them), so that a renamed metric cannot leave an alert that
never fires or a dashboard panel that stays empty. Recorded series
(level:metric:operation) must be recorded by a shipped rule. The dashboard
must be valid JSON with the `mac` variable that its per-switch panels use.

  check_monitoring.py CORVANE_CLI MONITORING_FOLDER
"""
import glob
import json
import os
import re
import subprocess
import sys

METRIC = re.compile(r"(?<![\w:])corvane_[a-z_]+[a-z]")
RECORDED = re.compile(r"\b[a-z]+:corvane_[a-z_0-9]+:[a-z0-9_]+")


def served(program):
    text = subprocess.run([program, "watch", "--help"], capture_output=True, text=True,
                          check=True).stdout
    return set(METRIC.findall(text))


def dashboard_exprs(path):
    with open(path) as f:
        dash = json.load(f)
    exprs = [t["expr"] for p in dash["panels"] for t in p.get("targets", [])]
    exprs += [v["definition"] for v in dash["templating"]["list"] if "definition" in v]
    names = {v["name"] for v in dash["templating"]["list"]}
    return "\n".join(exprs), names


def main():
    program, folder = sys.argv[1:3]
    known = served(program)
    problems = []
    if not {"corvane_switch_up", "corvane_switch_info"} <= known:
        problems.append(f"watch --help lists no switch metrics: {sorted(known)}")
    texts = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.rules.yml"))):
        with open(path) as f:
            texts[path] = f.read()
    recorded = {m for t in texts.values() for m in re.findall(r"record: (\S+)", t)}
    exprs, variables = dashboard_exprs(os.path.join(folder, "corvane-dashboard.json"))
    texts["corvane-dashboard.json"] = exprs
    if "mac" not in variables:
        problems.append("the dashboard has no mac variable")
    for path, text in texts.items():
        # Comments may name a metric in prose; only the rules and queries count.
        body = "\n".join(line.split("#", 1)[0] if line.lstrip().startswith("#") else line
                         for line in text.splitlines())
        for name in sorted(set(METRIC.findall(body)) - known):
            problems.append(f"{os.path.basename(path)}: {name} is not a metric of the watch")
        for name in sorted(set(RECORDED.findall(body)) - recorded):
            problems.append(f"{os.path.basename(path)}: {name} is recorded by no rule")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
