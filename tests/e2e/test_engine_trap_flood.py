"""Trap storms while corvane-cli watches.

The simulator sends thousands of equal traps at once. Within each second the
first few reach the log and the trap store as they are; the rest of that
second is one line "(N identical traps folded)" in the trap line's layout,
and the log and the store hold the same lines. A trap with another text
right after the storm is logged as usual.

A host on the LAN forges 100,000 traps about a monitored switch, each with
another text, so that none folds: of each second's traps 20 are logged and
one line counts the rest, and the not-alive line of another switch from
before the storm is still in the log.
"""

import collections
import re
import socket
import sys
import time
import unittest

import wire

import engine_lab
from test_engine_liveness import STAMP, Watch

MON = "10.9.0.10"
STORM = 3000
THRESHOLD = 8  # equal traps per switch and second that are logged as they are

FLEET = {
    "defaults": {"password": "admin", "trap": engine_lab.WS, "gateway": "10.9.0.254"},
    "switches": [{"ip": f"{MON}/24", "system_name": "stormy"}],
}

LINE = re.compile(rb"^(" + STAMP + rb") 10\.9\.0\.10 Trap :(.*)\r$")
FOLDED = re.compile(rb"^\((\d+) identical traps folded\)$")


class TrapFlood(unittest.TestCase):
    def test_repeats_past_the_threshold_fold_into_one_line_per_second(self):
        with engine_lab.WorkLab(FLEET) as work:
            mac = work.sim.state(MON)["mac"].replace(":", "")
            work.write_monitor_file([engine_lab.monitor_record(MON, mac, work.protocol_id)])
            watch = Watch(work)
            try:
                watch.wait_for(r"^tick \d+ rows=1 monitored=1 ")
                self.assertEqual(work.sim.traps(MON, STORM, "port 1 link down")["event"], "ok")
                watch.wait_for(r"Trap :\(\d+ identical traps folded\)$")
                work.sim.trap(MON, "port 2 link up")
                watch.wait_for(r"Trap :port 2 link up$")
                lines = work.syslog().split(b"\n")[:-1]
                watch.wait_for(rf"traps={len(lines)}$")
            finally:
                rc, stderr = watch.stop()
            self.assertEqual(rc, 0, stderr)
            self.assertEqual(stderr, "")

        plain = collections.Counter()
        folded = 0
        for line in lines:
            m = LINE.match(line)
            self.assertIsNotNone(m, line)
            stamp, text = m.groups()
            if text == b"port 1 link down":
                plain[stamp] += 1
            elif FOLDED.match(text):
                folded += int(FOLDED.match(text).group(1))
            else:
                self.assertEqual(text, b"port 2 link up")
        self.assertTrue(all(n <= THRESHOLD for n in plain.values()), plain)
        self.assertGreater(folded, 0)
        # UDP may drop some of the storm in the socket buffer, never add to it.
        self.assertLessEqual(sum(plain.values()) + folded, STORM)
        self.assertLessEqual(len(lines), len(plain) * (THRESHOLD + 1) + 1)
        self.assertEqual(lines[-1][20:], b"10.9.0.10 Trap :port 2 link up\r")
        print(f"trap storm: {len(lines)} log lines for {sum(plain.values()) + folded} traps",
              file=sys.stderr)


SILENT, FORGER = "10.9.0.11", "10.9.0.12"
FORGED = 100_000
LIMIT = 20  # traps of one switch logged per second as they come

HISTORY_FLEET = {
    "defaults": FLEET["defaults"],
    "switches": [{"ip": f"{MON}/24", "system_name": "target"},
                 {"ip": f"{SILENT}/24", "system_name": "goes-silent"},
                 {"ip": f"{FORGER}/24", "system_name": "hostile"}],
}
OVER = re.compile(rb"^\((\d+) traps over 20 a second not logged\)$")


class DistinctTrapFlood(unittest.TestCase):
    def forge(self, work, mac):
        """FORGED traps about MON from FORGER, each with its own long text, at
        about 25,000 a second (what a LAN host managed in the field)."""
        sender = work.switch_socket(FORGER)
        header = wire.Header(wire.TRAP, work.protocol_id, product_family=1,
                             switch_mac=wire.mac_bytes(mac), interface_version=2).pack()
        body = socket.inet_aton(MON)
        pad = b"x" * 300
        start = time.monotonic()
        try:
            for i in range(FORGED):
                sender.sendto(header + body + b"forged %06d " % i + pad + b"\0",
                              (engine_lab.WS, work.P + 1))
                if i % 1000 == 999:
                    time.sleep(max(0.0, start + (i + 1) / 25_000 - time.monotonic()))
        finally:
            sender.close()

    def test_a_storm_of_distinct_traps_keeps_the_not_alive_line_before_it(self):
        with engine_lab.WorkLab(HISTORY_FLEET) as work:
            states = {s["ip"]: s for s in work.sim.command("state")["switches"]}
            mac = {ip: states[ip]["mac"].replace(":", "") for ip in (MON, SILENT)}
            work.write_monitor_file([engine_lab.monitor_record(ip, mac[ip], work.protocol_id)
                                     for ip in (MON, SILENT)])
            watch = Watch(work)
            try:
                watch.wait_for(r"^tick \d+ rows=2 monitored=2 ")
                work.sim.silent(SILENT, True)
                watch.wait_for(rf" {re.escape(SILENT)} Not alive $")
                self.forge(work, mac[MON])
                time.sleep(1.5)  # the storm's last second is over and counted
                work.sim.trap(MON, "after the storm")
                watch.wait_for(r"Trap :after the storm$", timeout=30)
            finally:
                work.sim.silent(SILENT, False)
                rc, stderr = watch.stop()
            self.assertEqual(rc, 0, stderr)
            self.assertEqual(stderr, "")
            res = work.cli(["log"])
            self.assertEqual(res.returncode, 0, res.stderr)
            log = work.syslog()

        rows = res.stdout.splitlines()
        self.assertTrue(any(r.split()[2:5] == [SILENT, "Not", "alive"] for r in rows[1:]), rows[:5])
        plain = collections.Counter()
        counted = 0
        for line in log.split(b"\n")[:-1]:
            m = re.match(rb"^(" + STAMP + rb") 10\.9\.0\.10 Trap :(.*)\r$", line)
            if m is None:
                continue
            stamp, text = m.groups()
            if OVER.match(text):
                counted += int(OVER.match(text).group(1))
            elif text.startswith(b"forged "):
                plain[stamp] += 1
        self.assertTrue(all(n <= LIMIT for n in plain.values()), plain)
        self.assertGreater(counted, 0)
        # UDP may drop some of the storm in the socket buffer, never add to it.
        self.assertLessEqual(sum(plain.values()) + counted, FORGED)
        print(f"distinct trap storm: {sum(plain.values())} logged, {counted} counted, "
              f"{len(log)} bytes of log", file=sys.stderr)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
