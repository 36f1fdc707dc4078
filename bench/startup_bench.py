#!/usr/bin/env python3
"""Start-up of the window program to its first paint (root only).

  bench/startup_bench.py [BUILD_DIR] [ROUNDS]     (default: build, 9 rounds)

In a throw-away lab (a workstation namespace with its own Xvfb and a single
simulated switch), corvane-utility starts from a program folder of its own
whose monitor.cfg holds 256 Monitor List records; corvane-bare-dialog (a
QDialog of the same size, with one text label, so that its fonts are found
too, and without one) starts beside it in the same rounds, in an order
rotated from round to round. Each start is timed from the process start to
its first paint: bench/first_paint_shim.c, preloaded into both programs alike,
marks the first image they put on the X server. The ratios go through
bench/ratios.py, against the labelled dialog. Pinned to the CPUs of
BENCH_CPUS when it is set.

Also used by memory_bench.py for its lab and program folder.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lab"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import engine_lab  # noqa: E402
import ratios  # noqa: E402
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


def first_paint_after(desk, argv, timeout=20):
    """Milliseconds from spawning argv to its first paint, and the process."""
    mark = os.path.join(desk.work.tmp, "first-paint")
    if os.path.exists(mark):
        os.unlink(mark)
    env = dict(desk.env, CORVANE_FIRST_PAINT=mark, LD_PRELOAD=desk.first_paint_shim)
    # Spawned from this thread inside the namespace: no ip-netns-exec in the figure.
    with desk.work.ws.entered():
        start = time.monotonic_ns()
        proc = subprocess.Popen(ratios.pinned(argv), env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desk.work.lab._procs.append(proc)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(mark):
            with open(mark) as f:
                return (int(f.read().split()[0]) - start) / 1e6, proc
        time.sleep(0.0005)
    proc.kill()
    raise RuntimeError(f"{argv[0]}: no paint within {timeout} s")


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
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    os.environ["CORVANE_PROGRAM_DIR"] = os.path.join(build, "bin")
    fleet = {"defaults": {"password": "admin", "trap": engine_lab.WS},
             "switches": [dict(ip="10.9.0.10/16", system_name="only")]}
    with engine_lab.WorkLab(fleet, ws_addresses=(WS_ADDRESS,)) as work:
        work.write_monitor_file(monitor_records(256, protocol_id=work.protocol_id))
        desk = Desk(work)
        desk.first_paint_shim = os.path.join(build, "bench", "libfirst_paint_shim.so")
        peer = bare_dialog(desk)

        def timed(argv):
            def run():
                ms, proc = first_paint_after(desk, argv)
                end(proc)
                return ms
            return run

        # Every start alike: one start of each before the rounds count.
        for argv in ([desk.program], [peer, "--label"]):
            timed(argv)()
        values = ratios.interleaved({
            "utility": timed([desk.program]),
            "labelled dialog": timed([peer, "--label"]),
        }, rounds=rounds)
        bare = ratios.interleaved({
            "utility": timed([desk.program]),
            "bare dialog": timed([peer]),
        }, rounds=rounds)
        end(desk.xvfb)
    ratios.record("Start-up to the first paint, 256 monitored", values, unit="ms",
                  goal="median <= 1.1x the labelled dialog", goal_median=1.1)
    ratios.record("Start-up, against a bare dialog without text", bare, unit="ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
