#!/usr/bin/env python3
"""Resident memory of the window program with a full table and a full trap
store (root only).

  bench/memory_bench.py [BUILD_DIR] [ROUNDS]     (default: build, 9 rounds)

In a throw-away lab, 512 simulated switches answer: 256 of them are in the
program's monitor.cfg (the Monitor List), the Discovery button fills the
Discovery List with the other 256, and 1,500 traps from Monitor List switches
fill the trap store. The resident set (VmRSS) of corvane-utility is read at
each stage, beside that of an empty Qt dialog of the same size, in rounds of
rotated order; the full figure goes through bench/ratios.py.
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import startup_bench as sb  # noqa: E402  (puts the lab helpers on the path)
import engine_lab  # noqa: E402
import fleet as fleetlib  # noqa: E402
import lab  # noqa: E402
import ratios  # noqa: E402

TRAPS = 1500


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    os.environ["CORVANE_PROGRAM_DIR"] = os.path.join(build, "bin")
    # One simulator plays at most 256 switches: a second one, on a host of
    # its own on the same LAN, plays the Discovery List.
    fleets = [{"defaults": {"password": "admin", "trap": engine_lab.WS},
               "switches": [dict(ip=first, count=256, system_name="sw-{n}", location="row {n}",
                                 interface_version=4)]} for first in ("10.9.2.1/16", "10.9.3.1/16")]
    with engine_lab.WorkLab(fleets[0], ws_addresses=(sb.WS_ADDRESS,)) as work:
        others = work.lab.add_host("sw2")
        others.add_adapter(lab.Lan(work.lab, "lan", "br0"), fleetlib.addresses(fleets[1]))
        second = fleetlib.SwitchSim.start(others, fleets[1])
        monitored = work.sim.command("state")["switches"]
        work.write_monitor_file(sb.monitor_records(
            256, protocol_id=work.protocol_id,
            macs=[s["mac"].replace(":", "").lower() for s in monitored]))
        desk = sb.Desk(work)
        stages = []

        def bare():
            _, peer = sb.visible_after(desk, ratios.pinned([sb.bare_dialog(desk)]), "Bare Dialog")
            time.sleep(1)
            kib = rss_kib(peer.pid)
            sb.end(peer)
            return kib / 1024

        def utility():
            _, app = sb.visible_after(desk, ratios.pinned([desk.program]), "Corvane Utility")
            time.sleep(2)  # the first polls are answered
            figures = [("corvane-utility, 256 monitored", rss_kib(app.pid))]
            wid = desk.window()[0]
            desk.click(wid, (40, 466))  # Discovery
            time.sleep(3)
            figures.append(("  + 256 discovered (full table)", rss_kib(app.pid)))
            for i in range(TRAPS):
                work.sim.trap(monitored[i % 256]["ip"], f"Port {i % 28 + 1} link down")
            time.sleep(2)
            figures.append((f"  + {TRAPS} traps (full trap store)", rss_kib(app.pid)))
            if app.poll() is not None:
                raise RuntimeError("the program ended during the run")
            sb.end(app)
            stages.append(figures)
            return figures[-1][1] / 1024

        try:
            got = ratios.interleaved({"utility": utility, "bare Qt dialog": bare}, rounds=rounds)
        finally:
            sb.end(desk.xvfb)
            second.stop()
    for name, kib in stages[0]:
        print(f"{name:40s} {kib / 1024:8.1f} MiB (first round)")
    ratios.record(f"Resident memory, 256 + 256 rows and {TRAPS} traps", got, unit="MiB",
                  goal="<= 1.3x the bare dialog", goal_median=1.3)
    return 0


if __name__ == "__main__":
    sys.exit(main())
