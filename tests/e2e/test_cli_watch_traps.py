"""Trap floods counted exactly by corvane-cli watch --json.

10,000 identical traps and then 5,000 distinct ones about a monitored switch,
paced so that no socket buffer overflows, far more than the trap store's
1,499 visible entries between two rounds of the watch. The JSON carries one
"trap" event per stored trap and "traps_folded" events with the number of
traps each fold stands for (repeats, or traps over the switch's limit), and
the two add up to exactly the traps sent; no fold line poses as a trap.
"""

import json
import queue
import re
import socket
import threading
import time
import unittest

import engine_lab
import wire

MON = "10.9.0.10"
IDENTICAL, DISTINCT = 10_000, 5_000
RATE = 5_000  # traps a second
FOLD_TEXT = re.compile(r"^\(\d+ (identical traps folded|traps over 20 a second not logged)\)$")
RFC3339 = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")

FLEET = {
    "defaults": {"trap": engine_lab.WS},
    "switches": [{"ip": f"{MON}/24", "system_name": "stormy"}],
}


class TrapCounts(unittest.TestCase):
    def send(self, work, mac, texts):
        sender = work.switch_socket(MON)
        header = wire.Header(wire.TRAP, work.protocol_id, product_family=1,
                             switch_mac=wire.mac_bytes(mac), interface_version=2).pack()
        body = socket.inet_aton(MON)
        start = time.monotonic()
        try:
            for i, text in enumerate(texts):
                sender.sendto(header + body + text + b"\0", (engine_lab.WS, work.P + 1))
                if i % 50 == 49:
                    time.sleep(max(0.0, start + (i + 1) / RATE - time.monotonic()))
        finally:
            sender.close()

    def test_identical_and_distinct_floods_are_counted_exactly(self):
        with engine_lab.WorkLab(FLEET) as work:
            mac = work.sim.state(MON)["mac"].replace(":", "")
            work.write_monitor_file([engine_lab.monitor_record(MON, mac, work.protocol_id)])
            watch = work.spawn_cli(["watch", "--period-ms", "300", "--json"])
            events = queue.Queue()
            threading.Thread(target=lambda: [events.put(json.loads(l)) for l in watch.stdout],
                             daemon=True).start()
            try:
                self.assertEqual(events.get(timeout=15)["event"], "poll_period")
                self.send(work, mac, [b"port 1 link down"] * IDENTICAL)
                time.sleep(1.2)  # the distinct flood starts in a second of its own
                self.send(work, mac, [b"distinct %05d" % i for i in range(DISTINCT)])
                seen = []
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and self.total(seen) < IDENTICAL + DISTINCT:
                    try:
                        seen.append(events.get(timeout=1))
                    except queue.Empty:
                        pass
                time.sleep(1.5)  # nothing more comes
                while not events.empty():
                    seen.append(events.get())
            finally:
                watch.terminate()
                rc = watch.wait(15)
            self.assertEqual(rc, 0, watch.stderr.read())

        traps = [e for e in seen if e["event"] in ("trap", "traps_folded")]
        self.assertTrue(all(e["ip"] == MON and e["name"] == "stormy" for e in traps))
        self.assertTrue(all(RFC3339.match(e["time"]) for e in traps), traps[:2])
        plain = [e for e in traps if e["event"] == "trap"]
        self.assertFalse([e for e in plain if FOLD_TEXT.match(e["text"])])
        identical = sum(1 for e in plain if e["text"] == "port 1 link down") + sum(
            e["count"] for e in traps
            if e["event"] == "traps_folded" and e["reason"] == "identical")
        distinct = sum(1 for e in plain if e["text"].startswith("distinct ")) + sum(
            e["count"] for e in traps
            if e["event"] == "traps_folded" and e["reason"] == "over_limit")
        self.assertEqual((identical, distinct), (IDENTICAL, DISTINCT))
        self.assertEqual(len({e["text"] for e in plain if e["text"].startswith("distinct ")}),
                         sum(1 for e in plain if e["text"].startswith("distinct ")))

    @staticmethod
    def total(events):
        return sum(1 if e["event"] == "trap" else e.get("count", 0)
                   for e in events if e["event"] in ("trap", "traps_folded"))


if __name__ == "__main__":
    unittest.main()
