"""A burst: 256 switches answer one discovery within about a millisecond.

Every reply must reach the table, which takes the receive buffers the
interface table asks for (4 MiB per socket); the test also reads them back
from the kernel while the utility runs.
"""

import json
import re
import signal
import sys
import time
import unittest

import engine_lab

FLEET = {
    "defaults": {"password": "admin", "trap": engine_lab.WS},
    "switches": [
        {"ip": "10.9.1.1/16", "count": 128, "system_name": "uni-{n}"},
        {"ip": "10.9.2.1/16", "count": 128, "system_name": "bc-{n}", "reply": "broadcast"},
    ],
}


class Burst(unittest.TestCase):
    def test_every_reply_of_a_full_segment_reaches_the_table(self):
        with engine_lab.WorkLab(FLEET, ws_addresses=(f"{engine_lab.WS}/16",)) as work:
            res = work.cli(["discover", "--wait", "2", "--json"])
            self.assertEqual(res.returncode, 0, res.stderr)
            rows = json.loads(res.stdout)
            self.assertEqual(len(rows), 256)
            self.assertEqual({r["IP Address"] for r in rows},
                             set(engine_lab.fleetlib.expanded_ips(FLEET)))

            watch = work.spawn_cli(["watch", "--period-ms", "1000"])
            try:
                buffers = []
                deadline = time.monotonic() + 10
                while len(buffers) < 3 and time.monotonic() < deadline:
                    ss = work.ws.run(["ss", "-uamnH", "sport", "ge", str(work.P), "and", "sport",
                                      "le", str(work.P + 6)]).stdout
                    buffers = [int(m) for m in re.findall(r"\brb(\d+)", ss)]
                    time.sleep(0.1)
            finally:
                watch.send_signal(signal.SIGTERM)
                self.assertEqual(watch.wait(15), 0)
            # Broadcast, unicast and multicast sockets of the address (the
            # fixed sockets are never read and keep the default).
            self.assertGreaterEqual(sum(1 for b in buffers if b >= 4 * 1024 * 1024), 3, buffers)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
