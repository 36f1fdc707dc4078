#!/usr/bin/env python3
"""Wake-ups of the idle window program with 256 monitored switches, against a
minimal poller of the same switches (root only).

  bench/idle_bench.py [BUILD_DIR] [ROUNDS]     (default: build, 9 rounds)

In a throw-away lab with 256 simulated switches that are all in the program's
monitor.cfg, corvane-utility (under its own Xvfb) and idle_poller_bench (one
poll to each switch per 15 s, its answers read at once) run one after the other in
rounds of rotated order. Each is left alone for a while after its start,
then its threads' voluntary context switches (/proc/PID/task/*/status: one
for every time a thread went to sleep, so one for every wake-up) are counted
over one poll period of 15 s. The figures go through bench/ratios.py, and
the utility's per-thread counts of the first round are printed, so that a
periodic wake-up shows its thread. Pinned to the CPUs of BENCH_CPUS when it
is set.
"""

import glob
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import startup_bench as sb  # noqa: E402  (puts the lab helpers on the path)
import engine_lab  # noqa: E402
import ratios  # noqa: E402

SETTLE_S = 5
SPAN_S = 15
FIRST = "10.9.2.1"


def switches(pid):
    """{thread name (with its id): voluntary context switches} of a process."""
    out = {}
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(os.path.join(task, "status")) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue  # a thread that ended
        name = f"{fields['Name'].strip()} ({os.path.basename(task)})"
        out[name] = int(fields["voluntary_ctxt_switches"])
    return out


def wakeups(proc, threads=None):
    time.sleep(SETTLE_S)
    before = switches(proc.pid)
    time.sleep(SPAN_S)
    after = switches(proc.pid)
    if proc.poll() is not None:
        raise RuntimeError("the program ended during the run")
    per = {n: after[n] - before.get(n, 0) for n in after}
    if threads is not None and not threads:
        threads.update(per)
    sb.end(proc)
    return sum(per.values()) / SPAN_S


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    os.environ["CORVANE_PROGRAM_DIR"] = os.path.join(build, "bin")
    fleet = {"defaults": {"password": "admin", "trap": engine_lab.WS},
             "switches": [dict(ip=FIRST + "/16", count=256, system_name="sw-{n}")]}
    threads = {}
    with engine_lab.WorkLab(fleet, ws_addresses=(sb.WS_ADDRESS,)) as work:
        monitored = work.sim.command("state")["switches"]
        work.write_monitor_file(sb.monitor_records(
            256, first=FIRST, protocol_id=work.protocol_id,
            macs=[s["mac"].replace(":", "").lower() for s in monitored]))
        desk = sb.Desk(work)
        poller = os.path.join(work.tmp, "idle_poller_bench")
        shutil.copy(os.path.join(build, "bench", "idle_poller_bench"), poller)

        desk.first_paint_shim = os.path.join(build, "bench", "libfirst_paint_shim.so")

        def utility():
            _, app = sb.first_paint_after(desk, [desk.program])
            return wakeups(app, threads)

        def plain():
            proc = work.ws.spawn(ratios.pinned([poller, FIRST, "256"]), env=desk.env)
            return wakeups(proc)

        try:
            got = ratios.interleaved({"utility": utility, "minimal poller": plain}, rounds=rounds)
        finally:
            sb.end(desk.xvfb)
    ratios.record("Idle wake-ups, 256 monitored", got, unit="/s", goal="utility <= 1.5/s",
                  goal_value=1.5)
    print(f"the utility's threads in the first round (wake-ups in {SPAN_S} s):")
    for name, n in sorted(threads.items(), key=lambda kv: -kv[1]):
        print(f"  {name:32s} {n}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
