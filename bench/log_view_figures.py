#!/usr/bin/env python3
"""View Log of a 1,000,000-line syslog.log in the real log viewer, as ratios.

  bench/log_view_figures.py [BUILD_DIR] [ROUNDS]     (default: build, 5 rounds)

Each round starts build/bench/log_view_bench afresh (BM_ViewLogWindow, the
dialog on the offscreen platform) and takes two figures: the longest stall of
the dialog's event loop from the View Log press until the rows are painted,
against one frame (16 ms), and the growth of the process's resident memory
over the same time, against the file's size.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ratios  # noqa: E402

FRAME_MS = 16.0


def one_round(program):
    res = subprocess.run([program, "--benchmark_filter=BM_ViewLogWindow", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    bench = json.loads(res.stdout)["benchmarks"][0]
    return bench["worst_stall_ms"], bench["rss_growth_mib"], bench["file_mib"]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    program = os.path.join(build, "bench", "log_view_bench")
    figures = [one_round(program) for _ in range(rounds)]
    ratios.record("View Log, 1,000,000 lines: longest stall while loading",
                  {"utility": [f[0] for f in figures], "one frame": [FRAME_MS] * rounds},
                  unit="ms", goal="every round <= 1.0 (16 ms)", goal_max=1.0)
    ratios.record("View Log, 1,000,000 lines: resident memory growth",
                  {"utility": [f[1] for f in figures], "file size": [f[2] for f in figures]},
                  unit="MiB", goal="<= 1.2x the file", goal_median=1.2, goal_max=1.2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
