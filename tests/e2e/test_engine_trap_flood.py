"""A trap storm from one monitored switch while corvane-cli watches.

The simulator sends thousands of equal traps at once. Within each second the
first few reach the log and the trap store as they are; the rest of that
second is one line "(N identical traps folded)" in the trap line's layout,
and the log and the store hold the same lines. A trap with another text
right after the storm is logged as usual.
"""

import collections
import re
import sys
import unittest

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


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
