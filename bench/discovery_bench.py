#!/usr/bin/env python3
"""Discovery of 256 switches, as ratios against a plain C receiver (root only).

  bench/discovery_bench.py [BUILD_DIR] [ROUNDS]     (default: build, 9 rounds)

Builds a throw-away lab with 256 simulated switches, copies the programs
beside a cfg/define.ecf and runs them in the workstation namespace, in
interleaved rounds whose order rotates from round to round:

- the engine alone on its sleeping event loop (discovery_bench engine):
  Discovery -> the 256th switch in the table;
- a plain recvfrom loop on the same port that sends the same two requests
  (broadcast, then multicast to the group) and stops at the 256th distinct
  switch (discovery_bench plain), as the engine stops at its 256th row.

With BENCH_CPUS set (a taskset CPU list) every program runs on those CPUs.

Each program run gives the median of 5 discoveries; the figure goes through
bench/ratios.py against the plain loop of the same rounds. The window's
discovery has a bench of its own (bench/window_discovery_bench.py).
"""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lab"))
sys.path.insert(0, HERE)

import fleet as fleetlib  # noqa: E402
import lab  # noqa: E402
import ratios  # noqa: E402


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    os.environ["CORVANE_PROGRAM_DIR"] = os.path.join(build, "bin")
    lab.require_root()
    ratios.pin_from_env()
    fleet = {"defaults": {"password": "admin", "trap": "10.9.0.1"},
             "switches": [{"ip": "10.9.1.1/16", "count": 256, "system_name": "sw-{n}"}]}
    tmp = tempfile.mkdtemp(prefix="discovery-bench-")
    try:
        os.makedirs(os.path.join(tmp, "cfg"))
        shutil.copy(os.path.join(build, "bench", "discovery_bench"), tmp)
        shutil.copy(os.path.join(build, "bin", "cfg", "define.ecf"), os.path.join(tmp, "cfg"))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        with lab.Lab() as L:
            lan = L.add_lan()
            ws = L.add_host("ws")
            ws.add_adapter(lan, ["10.9.0.1/16"])
            sw = L.add_host("sw")
            sw.add_adapter(lan, fleetlib.addresses(fleet))
            sim = fleetlib.SwitchSim.start(sw, fleet)

            def run(*argv):
                def once():
                    res = ws.run([os.path.join(tmp, argv[0]), *argv[1:]], timeout=120, env=env)
                    if res.returncode != 0:
                        raise RuntimeError(f"{argv}: {res.stderr}")
                    return float(res.stdout.split()[-1])
                return once

            runs = {"engine": run("discovery_bench", "engine"),
                    "plain": run("discovery_bench", "plain")}
            try:
                got = ratios.interleaved(runs, rounds=rounds)
            finally:
                sim.stop()
        ratios.record("Discovery of 256 switches, engine on a sleeping event loop",
                      {"utility": got["engine"], "plain C recvfrom loop, both requests": got["plain"]},
                      unit="ms", goal="<= 1.1",
                      goal_median=1.1)
        return 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
