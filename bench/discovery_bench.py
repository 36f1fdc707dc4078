#!/usr/bin/env python3
"""Runs bench/discovery_bench in the network lab (root only).

  bench/discovery_bench.py [BUILD_DIR]     (default: build)

Builds a throw-away lab with 256 simulated switches, copies the benchmark
program beside a cfg/define.ecf and runs it in the workstation namespace: the
engine's discovery (request sent -> 256th switch in the table) and a plain
recvfrom loop collecting 256 replies on the same port, in the same run.
Prints both medians and their ratio.
"""

import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lab"))

import fleet as fleetlib  # noqa: E402
import lab  # noqa: E402


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    os.environ["CORVANE_PROGRAM_DIR"] = os.path.join(build, "bin")
    lab.require_root()
    fleet = {"defaults": {"password": "admin", "trap": "10.9.0.1"},
             "switches": [{"ip": "10.9.1.1/16", "count": 256, "system_name": "sw-{n}"}]}
    tmp = tempfile.mkdtemp(prefix="discovery-bench-")
    try:
        os.makedirs(os.path.join(tmp, "cfg"))
        shutil.copy(os.path.join(build, "bench", "discovery_bench"), tmp)
        shutil.copy(os.path.join(build, "bin", "cfg", "define.ecf"), os.path.join(tmp, "cfg"))
        with lab.Lab() as L:
            lan = L.add_lan()
            ws = L.add_host("ws")
            ws.add_adapter(lan, ["10.9.0.1/16"])
            sw = L.add_host("sw")
            sw.add_adapter(lan, fleetlib.addresses(fleet))
            sim = fleetlib.SwitchSim.start(sw, fleet)
            try:
                res = ws.run([os.path.join(tmp, "discovery_bench"), "--benchmark_format=json"],
                             timeout=600)
            finally:
                sim.stop()
        if res.returncode != 0:
            print(res.stdout, res.stderr, file=sys.stderr)
            return 1
        results = {b["name"].split("/")[0]: b for b in json.loads(res.stdout)["benchmarks"]}
        engine = results["BM_EngineDiscovery"]["real_time"]
        plain = results["BM_PlainReceiver"]["real_time"]
        unit = results["BM_EngineDiscovery"]["time_unit"]
        print(f"engine: 256 switches in the table  {engine:8.2f} {unit} (mean of 20)")
        print(f"plain recvfrom loop, 256 replies   {plain:8.2f} {unit} (mean of 20)")
        print(f"ratio engine / plain               {engine / plain:8.2f}")
        return 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
