#!/usr/bin/env python3
"""Discovery of 256 switches in the main window, against a plain C loop that
reads every answer to the same two requests (root only).

  bench/window_discovery_bench.py [BUILD_DIR] [ROUNDS]   (default: build, 9 rounds)

In a throw-away lab with 256 simulated switches and an Xvfb of its own, in
interleaved rounds whose order rotates from round to round:

- the real main window (window_discovery_bench window): Discovery pressed ->
  the list painted with all 256 rows; its message boxes are the real ones,
  closed at once, and counted;
- a plain loop that sends the broadcast and the multicast request and reads
  all 512 answers (window_discovery_bench plain).

Each program run gives the median of 5 discoveries; the figure goes through
bench/ratios.py. Pinned to the CPUs of BENCH_CPUS when it is set.
"""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import startup_bench as sb  # noqa: E402  (puts the lab helpers on the path)
import engine_lab  # noqa: E402
import ratios  # noqa: E402

PROGRAM = "window_discovery_bench"


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    os.environ["CORVANE_PROGRAM_DIR"] = os.path.join(build, "bin")
    fleet = {"defaults": {"password": "admin", "trap": engine_lab.WS},
             "switches": [{"ip": "10.9.1.1/16", "count": 256, "system_name": "sw-{n}"}]}
    boxes, paints = [], []
    with engine_lab.WorkLab(fleet, ws_addresses=(sb.WS_ADDRESS,)) as work:
        desk = sb.Desk(work)
        program = os.path.join(work.tmp, PROGRAM)
        shutil.copy(os.path.join(build, "bench", PROGRAM), program)

        def run(mode):
            def once():
                res = work.ws.run(ratios.pinned([program, mode]), timeout=120, env=desk.env)
                if res.returncode != 0:
                    raise RuntimeError(f"{PROGRAM} {mode}: {res.stderr}")
                words = res.stdout.split()
                if mode == "window":
                    boxes.append(int(words[1]))
                    paints.append(int(words[2]))
                    if res.stderr.strip():
                        print(res.stderr.strip(), flush=True)
                return float(words[0])
            return once

        try:
            got = ratios.interleaved({"utility": run("window"), "plain C loop, 512 answers":
                                      run("plain")}, rounds=rounds)
        finally:
            sb.end(desk.xvfb)
    ratios.record("Discovery of 256 switches in the main window (press -> 256 rows painted)",
                  got, unit="ms", goal="median <= 2.0", goal_median=2.0)
    print(f"in the window's {5 * rounds} presses: {sum(boxes)} message boxes shown, "
          f"{sum(paints) / (5 * rounds):.2f} paints of the list per press")
    return 0


if __name__ == "__main__":
    sys.exit(main())
