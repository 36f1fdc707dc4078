#!/usr/bin/env python3
"""Two figures of firmware campaigns in the lab, each in interleaved rounds
(bench/ratios.py):

- the campaign time of 20 simulated switches upgraded with `--parallel 20`
  against one switch alone, both through `corvane-cli upgrade` from its
  start to its end (discovery, trigger, transfer, restart and search);
- the transfer time of 256 KiB through tftp_relay.py dropping 5 % of the
  data blocks at random, against the same transfer without loss, and from
  the two the extra time each lost block cost.

The transfer is timed by the relay, from the write request to the final data
block passed on to tftpd-hpa, so the trigger, restart and search do not
count. Root only (network namespaces); prints figures and ratios, asserts
nothing.

    sudo PYTHONPATH=tests/lab:tests/e2e CORVANE_PROGRAM_DIR=build/bin \\
        python3 bench/campaign_bench.py [--rounds N]
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "tests", "lab"), os.path.join(HERE, "..", "tests", "e2e")]

import engine_lab  # noqa: E402
import firmware_lab as fw  # noqa: E402
import ratios  # noqa: E402

FLEET = {"defaults": {"password": fw.PASSWORD, **fw.FAST_WAITS, "firmware": "1.00.00"},
         "switches": [{"ip": "10.9.0.10/24", "count": 20}]}
SWITCH = {"ip": "10.9.0.10", "mac": "02:00:00:00:00:10", "tftpd": True, "relay": []}
LOSS_SIZE = 256 * 1024


def campaign(L, image, ips):
    """Seconds of one corvane-cli upgrade over ips, or None when a row failed."""
    argv = [fw.program(engine_lab.CLI), "--cfg", L.cfg, "upgrade", "--wait", "1.5",
            "--password-stdin", "--firmware", image, "--parallel", str(len(ips)), *ips]
    start = time.monotonic()
    res = L.ws.run(argv, input=f"{fw.PASSWORD}\n", timeout=600, env=L.env(),
                   start_new_session=True)
    seconds = time.monotonic() - start
    states = fw.row_states(res.stdout.splitlines())
    return seconds if res.returncode == 0 and set(states.values()) == {"OK"} else None


def campaign_figure(rounds):
    with engine_lab.WorkLab(FLEET, own_macs=True, sim_args=["--fw-restart-ms", "3000"]) as L:
        ips = engine_lab.fleetlib.expanded_ips(FLEET)
        image = fw.write_file(L.tmp, "image.hex", 64 * 1024)
        values = ratios.interleaved({"20 switches, --parallel 20": lambda: campaign(L, image, ips),
                                     "one switch": lambda: campaign(L, image, ips[:1])},
                                    rounds=rounds)
    print("campaign per round (s): " + "; ".join(
        f"{n} " + " ".join("fail" if v is None else f"{v:.1f}" for v in vs)
        for n, vs in values.items()))
    ratios.record("Firmware campaign, 20 switches --parallel 20 against one", values,
                  utility="20 switches, --parallel 20", unit="s",
                  goal="median <= 1.5 of one switch's time", goal_median=1.5)


def transfer(L, relay, n):
    """(transfer ms, blocks dropped) through a relay with these options."""
    ip = SWITCH["ip"]
    path = fw.write_file(L.tmp, f"loss-{n}.bin", LOSS_SIZE, seed=n)
    L.start_relay(ip, relay)
    L.ensure_tftpd(ip)
    rc, lines = L.upgrade(path, [ip], timeout=300)
    events = L.relay_log(ip)
    if fw.row_states(lines).get(ip) != "OK":
        return None, 0
    final = LOSS_SIZE // 512 + 1
    start = min(t for t, e in events if e[0] == "wrq")
    end = max(t for t, e in events if e == ["data", str(final)])
    return (end - start) * 1000, sum(1 for _t, e in events if e[0] == "dropped-data")


def loss_figure(rounds):
    with fw.FirmwareLab([SWITCH]) as L:
        counter = iter(range(1, 1000))
        dropped = []

        def lossy():
            ms, lost = transfer(L, ["--drop-data", "5", "--seed", str(next(counter))],
                                next(counter))
            dropped.append(lost)
            return ms

        values = ratios.interleaved({"5 % data loss": lossy,
                                     "no loss": lambda: transfer(L, [], next(counter))[0]},
                                    rounds=rounds)
    print("transfer of 256 KiB per round (ms): " + "; ".join(
        f"{n} " + " ".join("fail" if v is None else f"{v:.0f}" for v in vs)
        for n, vs in values.items()) + f"; blocks lost per lossy round: {dropped}")
    ratios.record("TFTP transfer of 256 KiB, 5 % data loss against none", values,
                  utility="5 % data loss", unit="ms")
    extra = [None if lossy is None or clean is None or not lost else (lossy - clean) / lost
             for lossy, clean, lost in zip(values["5 % data loss"], values["no loss"], dropped)]
    ratios.record("Extra time per lost data block at 5 % loss", {
        "per lost block": extra, "the 0.5 s goal": [500.0] * len(extra)},
        utility="per lost block", unit="ms", goal="median <= 1.0 of 0.5 s", goal_median=1.0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    campaign_figure(args.rounds)
    loss_figure(args.rounds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
