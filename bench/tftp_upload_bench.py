#!/usr/bin/env python3
"""Upload of one file to tftpd-hpa across the lab bridge: the utility's TFTP
client (driven through `corvane-cli upgrade`, the simulator answering trigger
and search) against tftp-hpa's client, atftp and `curl --tftp-no-options` (on
files below 65,535 blocks: curl never ends a transfer that reaches it),
all with 512-byte blocks, in interleaved rounds of rotated order
(bench/ratios.py, nine rounds by default), for a file of 33,553,919 bytes (the
largest one) and one of 4 MiB. With BENCH_CPUS set (a taskset CPU list) every
program of the bench runs on those CPUs only.

Each transfer is timed from the moment tftpd-hpa creates the file (the write
request has been taken) to the moment it holds every byte, by watching the
server's folder, so the utility's trigger and search do not count and every
client is measured alike. Root only (network namespaces); prints figures and
ratios, asserts nothing.

    sudo PYTHONPATH=tests/lab:tests/e2e CORVANE_PROGRAM_DIR=build/bin \\
        python3 bench/tftp_upload_bench.py [--rounds N] [--sizes BYTES,...]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "tests", "lab"), os.path.join(HERE, "..", "tests", "e2e")]

import firmware_lab as fw  # noqa: E402
import ratios  # noqa: E402

SWITCH = {"ip": "10.9.0.10", "mac": "02:00:00:00:00:10", "tftpd": True}
SIZES = (33553919, 4 * 1024 * 1024)
TOOLS = ("in.tftpd", "tftp", "atftp", "curl")


def watch_arrival(path, size, result, deadline_s=300):
    """Milliseconds from the file's creation to its last byte, into result[0]."""
    end = time.monotonic() + deadline_s
    while not os.path.exists(path):
        if time.monotonic() > end:
            return
        time.sleep(0.0005)
    start = time.monotonic()
    while os.path.getsize(path) < size:
        if time.monotonic() > end:
            return
        time.sleep(0.0005)
    result[0] = (time.monotonic() - start) * 1000


class Uploads:
    def __init__(self, L, size):
        self.L, self.size, self.n = L, size, 0
        self.source = fw.write_file(L.tmp, f"source-{size}.bin", size)
        self.restarts = 0
        self.copies = []

    def client(self, name):
        commands = {
            "tftp-hpa": lambda path, remote: ["tftp", "-m", "binary", SWITCH["ip"], "-c", "put",
                                              path, remote],
            "atftp": lambda path, remote: ["atftp", "--put", "-l", path, "-r", remote,
                                           SWITCH["ip"]],
            "curl": lambda path, remote: ["curl", "-s", "--tftp-no-options", "-T", path,
                                          f"tftp://{SWITCH['ip']}/{remote}", "--max-time", "120"],
        }

        def run():
            self.n += 1
            remote = f"{name}-{self.size}-{self.n}.bin"
            path = os.path.join(self.L.tmp, remote)
            shutil.copyfile(self.source, path)
            if name == "utility":
                go = lambda: fw.row_states(self.L.upgrade(path, [SWITCH["ip"]])[1]) == {  # noqa: E731
                    SWITCH["ip"]: "OK"}
            else:
                go = lambda: self.L.ws.run(commands[name](path, remote),  # noqa: E731
                                           timeout=300).returncode == 0
            # tftpd-hpa's listening process has been seen to end now and then;
            # a round must not measure a server that is gone.
            self.restarts += self.L.ensure_tftpd(SWITCH["ip"])
            ms = self.timed(remote, go)
            self.copies.append(remote)
            os.unlink(path)
            return ms
        return run

    def timed(self, remote, go):
        result = [None]
        watcher = threading.Thread(target=watch_arrival, daemon=True,
                                   args=(os.path.join(self.L.stores[SWITCH["ip"]], remote),
                                         self.size, result))
        watcher.start()
        try:
            ok = go()
        except subprocess.TimeoutExpired:
            ok = False
        watcher.join(timeout=5)
        return result[0] if ok else None

    def identical(self):
        with open(self.source, "rb") as f:
            want = f.read()
        return all(self.L.received(SWITCH["ip"], c) == want for c in self.copies)


def spread(values):
    done = sorted(v for v in values if v is not None)
    if not done:
        return "all failed"
    return f"{done[0]:.0f}/{statistics.median(done):.0f}/{done[-1]:.0f}"


def median_ratio(utility, other):
    """The median of the round-by-round ratios utility / other."""
    pairs = [u / o for u, o in zip(utility, other) if u is not None and o]
    return f"{statistics.median(pairs):.2f}" if pairs else "-"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--sizes", default=",".join(str(s) for s in SIZES))
    args = ap.parse_args()
    for tool in TOOLS:
        if shutil.which(tool) is None:
            print(f"{tool} is missing", file=sys.stderr)
            return 77
    cpus = ratios.pin_from_env()
    if cpus:
        print(f"pinned to CPUs {cpus}")
    with fw.FirmwareLab([SWITCH]) as L:
        for size in (int(s) for s in args.sizes.split(",")):
            u = Uploads(L, size)
            # curl sends every byte of a file that reaches block 65,535 but
            # never ends the transfer: it would only cost its two-minute
            # timeout every round.
            names = [n for n in ("utility", "tftp-hpa", "atftp", "curl")
                     if n != "curl" or size // 512 + 1 < 65535]
            rounds = ratios.interleaved({n: u.client(n) for n in names}, rounds=args.rounds)
            figure = "TFTP upload, 33,553,919 bytes" if size == 33553919 else \
                f"TFTP upload, {size / 1048576:g} MiB" if size % 1048576 == 0 else \
                f"TFTP upload, {size:,} bytes"
            print(f"{figure}: {size // 512 + 1} blocks, every copy identical: {u.identical()}, "
                  f"tftpd-hpa restarted {u.restarts} times; per round (ms): "
                  + "; ".join(f"{n} " + " ".join("fail" if v is None else f"{v:.0f}" for v in vs)
                              for n, vs in rounds.items()))
            print(f"{figure}, ms min/median/max: " + "; ".join(
                f"{n} {spread(vs)}" for n, vs in rounds.items()))
            # The ratio is the utility's against tftp-hpa's, round by round:
            # the fastest of three or four equally fast clients in a round is
            # faster than any one of them usually is, so a median against it
            # lies above 1.0 for a client as fast as the others. The ratios
            # against every client are printed beside it.
            print(f"{figure}, median ratio against each client: " + "; ".join(
                f"{n} {median_ratio(rounds['utility'], rounds[n])}" for n in names[1:]))
            ratios.record(figure, rounds, utility="utility", unit="ms",
                          goal="median <= 1.0 of tftp-hpa", goal_median=1.0,
                          reference="tftp-hpa")
    return 0


if __name__ == "__main__":
    sys.exit(main())
