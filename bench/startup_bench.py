#!/usr/bin/env python3
"""Start-up of the window program to its first shown window (root only).

  bench/startup_bench.py [BUILD_DIR] [RUNS]     (default: build, 7 runs)

In a throw-away lab (a workstation namespace with its own Xvfb and a single
simulated switch), corvane-utility starts from a program folder of its own
whose monitor.cfg holds 256 Monitor List records, and corvane-bare-dialog (an
empty QDialog of the same size) starts beside it in the same run. Each run
measures the time from the process start to its window being mapped, as
xdotool sees it; the figures are medians, with their ratio.

Also used by memory_bench.py for its lab and program folder.
"""

import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lab"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import engine_lab  # noqa: E402
from test_window_discovery import Desk  # noqa: E402

WS_ADDRESS = "10.9.0.1/16"  # the monitored records lie on-link, 10.9.2.0 and up


def monitor_records(count, first="10.9.2.1", protocol_id=0, macs=None):
    base = struct.unpack(">I", socket.inet_aton(first))[0]
    out = []
    for i in range(count):
        ip = socket.inet_ntoa(struct.pack(">I", base + i))
        mac = macs[i] if macs else "02ee%08x" % i
        out.append(engine_lab.monitor_record(ip, mac, protocol_id))
    return out


def visible_after(desk, argv, title, timeout=20):
    """Seconds from spawning argv to its window being mapped, and the process."""
    # A poller outside the namespace reaches the Xvfb by its socket path, with
    # none of the namespace entry's cost in the loop.
    env = dict(desk.env)
    start = time.perf_counter()
    proc = desk.work.ws.spawn(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = start + timeout
    while time.perf_counter() < deadline:
        res = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             env=env, capture_output=True, text=True)
        if res.stdout.strip():
            return time.perf_counter() - start, proc
    proc.kill()
    raise RuntimeError(f"{argv[0]}: no window within {timeout} s")


def end(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(5)


def bare_dialog(desk):
    path = os.path.join(desk.work.tmp, "corvane-bare-dialog")
    shutil.copy(engine_lab.program("corvane-bare-dialog"), path)
    return path


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    os.environ["CORVANE_PROGRAM_DIR"] = os.path.join(build, "bin")
    fleet = {"defaults": {"password": "admin", "trap": engine_lab.WS},
             "switches": [dict(ip="10.9.0.10/16", system_name="only")]}
    with engine_lab.WorkLab(fleet, ws_addresses=(WS_ADDRESS,)) as work:
        work.write_monitor_file(monitor_records(256, protocol_id=work.protocol_id))
        desk = Desk(work)
        peer = bare_dialog(desk)
        utility, bare = [], []
        for _ in range(runs):
            seconds, proc = visible_after(desk, [desk.program], "Corvane Utility")
            utility.append(seconds)
            end(proc)
            seconds, proc = visible_after(desk, [peer], "Bare Dialog")
            bare.append(seconds)
            end(proc)
        end(desk.xvfb)
    u, b = statistics.median(utility), statistics.median(bare)
    print(f"corvane-utility, 256 monitored switches: {u * 1000:.1f} ms to the first shown window"
          f" (median of {runs})")
    print(f"bare Qt dialog:                          {b * 1000:.1f} ms")
    print(f"ratio: {u / b:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
