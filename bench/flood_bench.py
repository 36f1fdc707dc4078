#!/usr/bin/env python3
"""Receive rate under a saturating flood of replies from known switches.

  bench/flood_bench.py [BUILD_DIR] [ROUNDS]     (default: build, 9 rounds)

Runs bench/flood_bench (on loopback, 127.0.0.0/8 only) as the engine and as a
plain recvfrom loop (which checks each reply's protocol identifier and notes
its sender in a hash table, the least a receiver does) in interleaved rounds
whose order rotates, and records the rate ratio through bench/ratios.py
(higher is better). With BENCH_CPUS set both run on those CPUs. As root both
receive sockets get the engine's 4 MiB buffer; otherwise both get the
system's cap.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ratios  # noqa: E402


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    ratios.pin_from_env()
    program = os.path.join(build, "bench", "flood_bench")

    def run(mode):
        def once():
            res = subprocess.run([program, mode], capture_output=True, text=True, timeout=120)
            if res.returncode != 0:
                raise RuntimeError(f"flood_bench {mode}: {res.stderr[-500:]}")
            return float(res.stdout.split()[-1]) / 1000.0
        return once

    got = ratios.interleaved({"utility": run("engine"), "plain recvfrom loop": run("plain")},
                             rounds=rounds)
    ratios.record("Receive rate under a flood of replies from 200 known switches", got,
                  unit="k/s", goal=">= 0.8", goal_median=0.8, higher_is_better=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
