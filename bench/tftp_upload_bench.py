#!/usr/bin/env python3
"""Upload of one 4 MiB file to tftpd-hpa across the lab bridge: the utility's
TFTP client (through corvane-fw-upgrade, the simulator answering trigger
and search), tftp-hpa's client and curl, all with 512-byte blocks, side by
side in one run, with the path's round-trip time.

Each transfer is timed from the moment tftpd-hpa creates the file (the write
request has been taken) to the moment it holds every byte, by watching the
server's folder, so the utility's trigger and search do not count and the
three clients are measured alike. Root only (network namespaces); prints
figures and ratios, asserts nothing.

    sudo PYTHONPATH=tests/lab:tests/e2e CORVANE_PROGRAM_DIR=build/bin \
        python3 bench/tftp_upload_bench.py [--runs N] [--size BYTES]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "tests", "lab"), os.path.join(HERE, "..", "tests", "e2e")]

import firmware_lab as fw  # noqa: E402

SWITCH = {"ip": "10.9.0.10", "mac": "02:00:00:00:00:10", "tftpd": True}


def watch_arrival(path, size, result, deadline_s=300):
    """Seconds from the file's creation to its last byte, into result[0]."""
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
    result[0] = time.monotonic() - start


def timed(L, name, size, run):
    result = [None]
    watcher = threading.Thread(target=watch_arrival, daemon=True,
                               args=(os.path.join(L.stores[SWITCH["ip"]], name), size, result))
    watcher.start()
    try:
        ok = run()
    except subprocess.TimeoutExpired:
        ok = False
    watcher.join(timeout=5)
    return result[0] if ok else None


def rtt_ms(L):
    out = L.ws.run(["ping", "-c", "20", "-i", "0.05", "-q", SWITCH["ip"]]).stdout
    m = re.search(r"= [\d.]+/([\d.]+)/", out)
    return float(m.group(1)) if m else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--size", type=int, default=4 * 1024 * 1024)
    args = ap.parse_args()
    for tool in ("in.tftpd", "tftp", "curl"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing", file=sys.stderr)
            return 77
    times = {"utility": [], "tftp-hpa": [], "curl": []}
    restarts = 0
    with fw.FirmwareLab([SWITCH]) as L:
        source = fw.write_file(L.tmp, "source.bin", args.size)
        rtt = rtt_ms(L)
        for n in range(args.runs):
            for client in times:
                name = f"{client}-{n}.bin"
                path = os.path.join(L.tmp, name)
                shutil.copyfile(source, path)
                if client == "utility":
                    run = lambda: fw.row_states(L.upgrade(path, [SWITCH["ip"]])[1]) == {0: "OK"}  # noqa: E731
                elif client == "tftp-hpa":
                    run = lambda: L.ws.run(["tftp", "-m", "binary", SWITCH["ip"], "-c", "put",  # noqa: E731
                                            path, name], timeout=300).returncode == 0
                else:
                    run = lambda: L.ws.run(["curl", "-s", "-T", path,  # noqa: E731
                                            f"tftp://{SWITCH['ip']}/{name}", "--tftp-blksize",
                                            "512", "--max-time", "120"],
                                           timeout=300).returncode == 0
                # tftpd-hpa's listening process has been seen to end now and
                # then; a run must not measure a server that is gone.
                restarts += L.ensure_tftpd(SWITCH["ip"])
                times[client].append(timed(L, name, args.size, run))
        identical = all(L.received(SWITCH["ip"], f"{c}-{n}.bin") == open(source, "rb").read()
                        for c in times for n in range(args.runs))
    print(f"file {args.size} bytes ({args.size // 512 + 1} blocks of 512), {args.runs} runs, "
          f"round trip {rtt:.3f} ms, every copy identical: {identical}, "
          f"tftpd-hpa restarted {restarts} times")
    medians = {}
    for client, values in times.items():
        good = [v for v in values if v is not None]
        medians[client] = statistics.median(good) if good else float("nan")
        per_block = medians[client] / (args.size / 512 + 1) * 1e6
        print(f"  {client:9s} median {medians[client] * 1000:8.1f} ms  "
              f"({args.size / medians[client] / 1e6:6.2f} MB/s, {per_block:6.1f} us per block, "
              f"{per_block / 1000 / rtt:4.2f} round trips)  runs: "
              + " ".join("fail" if v is None else f"{v * 1000:.1f}" for v in values))
    faster = min(medians["tftp-hpa"], medians["curl"])
    print(f"  utility / tftp-hpa = {medians['utility'] / medians['tftp-hpa']:.2f}, "
          f"utility / curl = {medians['utility'] / medians['curl']:.2f}, "
          f"utility / faster client = {medians['utility'] / faster:.2f} (goal: at most 1.00)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
