"""A corvane-cli watch that follows the estate.

The Monitor List has a switch at an address where nobody answers any more;
it answers at another one. Once it is not alive, the watch's discoveries
find it there, follow it, and monitor.cfg holds the new address. Then
`monitor-list add` while the watch runs is not refused: the watch takes the
new switch up (it polls it: silenced, it goes Not alive), and SIGHUP reads
the file again instead of ending the watch.
"""

import os
import re
import signal
import sys
import unittest

import engine_lab
from test_engine_liveness import Watch

SUBNET = "10.9.0"
MOVED_MAC = "02c0f2000050"
OLD, NEW, ADDED = f"{SUBNET}.50", f"{SUBNET}.51", f"{SUBNET}.60"

FLEET = {
    "defaults": {"trap": engine_lab.WS},
    "switches": [
        {"ip": f"{NEW}/24", "mac": MOVED_MAC, "system_name": "moved"},
        {"ip": f"{ADDED}/24", "system_name": "added"},
    ],
}


def ip_field(ip):
    return ip.encode() + b"\0"


class FollowingWatch(unittest.TestCase):
    def monitor_file(self):
        with open(os.path.join(self.work.cfg, "monitor.cfg"), "rb") as f:
            return f.read()

    def test_a_moved_switch_is_followed_and_an_added_one_taken_up(self):
        with engine_lab.WorkLab(FLEET) as work:
            self.work = work
            work.write_monitor_file([engine_lab.monitor_record(OLD, MOVED_MAC, work.protocol_id)])
            watch = Watch(work)
            try:
                watch.wait_for(rf" {re.escape(OLD)} Not alive $")
                watch.wait_for(rf"^moved {MOVED_MAC} from {re.escape(OLD)} to {re.escape(NEW)}$")
                watch.wait_for(r"^tick \d+ rows=\d+ monitored=1 notalive=0 ")
                saved = self.monitor_file()
                self.assertEqual(len(saved), 340)
                self.assertIn(ip_field(NEW), saved)
                self.assertNotIn(ip_field(OLD), saved)

                res = work.cli(["monitor-list", "add", ADDED])
                self.assertEqual(res.returncode, 0, res.stderr)
                watch.wait_for(r"^reloaded monitor\.cfg: 1 added, 0 removed$")
                watch.wait_for(r"^tick \d+ rows=\d+ monitored=2 notalive=0 ")
                work.sim.silent(ADDED, True)
                watch.wait_for(rf" {re.escape(ADDED)} Not alive $")

                watch.proc.send_signal(signal.SIGHUP)
                watch.wait_for(r"^reloaded monitor\.cfg: 0 added, 0 removed$")
                self.assertIsNone(watch.proc.poll())
            finally:
                work.sim.silent(ADDED, False)
                rc, stderr = watch.stop()
            self.assertEqual(rc, 0, stderr)
            self.assertIn(f"{MOVED_MAC} moved from {OLD} to {NEW}", stderr)
            # The moves and reloads are the watch's own news, not the log's.
            log = work.syslog()
            self.assertNotIn(b"moved", log)
            self.assertNotIn(b"reloaded", log)
            final = self.monitor_file()
            self.assertIn(ip_field(NEW), final)
            self.assertIn(ip_field(ADDED), final)


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
