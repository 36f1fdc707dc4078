"""A discovery that fills the Discovery List to its 256 records.

Every switch answers both copies of the request (broadcast and multicast),
half of them by broadcast and half by multicast, so the second copy of a
listed switch's reply arrives after the list is full. That copy refreshes
the switch: corvane-cli shows no "Cannot add device." and lists every switch
once. The same with 256 switches in the Monitor List (loaded from
monitor.cfg, played by a second simulator on a host of its own) beside the
256 discovered ones: 512 rows, no box.
"""

import json
import sys
import unittest

import engine_lab
import fleet as fleetlib

FULL = 256


def fleet(entries):
    return {"defaults": {"password": "admin", "trap": engine_lab.WS}, "switches": entries}


SEGMENT = fleet([
    dict(ip="10.9.1.1/16", count=FULL // 2, system_name="b-{n}", reply="broadcast"),
    dict(ip="10.9.2.1/16", count=FULL // 2, system_name="m-{n}", reply="multicast"),
])


class FullSegment(unittest.TestCase):
    monitored = 0

    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(SEGMENT, ws_addresses=(f"{engine_lab.WS}/16",)).__enter__()
        cls.watchers = None
        try:
            cls.states = cls.switch_states(cls.work.sim)
            cls.watched = []
            if cls.monitored:
                cls.watchers = cls.start_monitored_switches()
                watched = cls.switch_states(cls.watchers)
                cls.states.update(watched)
                cls.watched = sorted(watched)
                cls.work.write_monitor_file([
                    engine_lab.monitor_record(ip, watched[ip]["mac"].replace(":", ""),
                                              cls.work.protocol_id)
                    for ip in cls.watched])
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_monitored_switches(cls):
        monitored = fleet([dict(ip="10.9.3.1/16", count=cls.monitored, system_name="mon-{n}")])
        host = cls.work.lab.add_host("sw2")
        host.add_adapter(cls.work.lan, fleetlib.addresses(monitored))
        return fleetlib.SwitchSim.start(host, monitored)

    @staticmethod
    def switch_states(sim):
        return {s["ip"]: s for s in sim.command("state")["switches"]}

    @classmethod
    def tearDownClass(cls):
        if cls.watchers:
            cls.watchers.stop()
        cls.work.__exit__(None, None, None)

    def test_every_switch_is_listed_once_without_a_refusal(self):
        for attempt in range(2):  # the second discovery starts from a full list's rows
            with self.subTest(discovery=attempt + 1):
                res = self.work.cli(["discover", "--wait", "2", "--json"])
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertNotIn("Cannot add device", res.stderr)
                self.assertEqual(res.stderr, "")
                rows = json.loads(res.stdout)
                discovered = [r["IP Address"] for r in rows if r["Monitor"] == "Discovered"]
                monitored = [r["IP Address"] for r in rows if r["Monitor"] != "Discovered"]
                self.assertEqual(len(discovered), FULL)
                self.assertEqual(len(set(discovered)), FULL)
                self.assertEqual(sorted(discovered + monitored), sorted(self.states))
                self.assertEqual(sorted(monitored), self.watched)


class FullSegmentBesideAFullMonitorList(FullSegment):
    monitored = 256


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
