"""Discovery of a simulated fleet through corvane-cli.

200 switches answering with command 2 and 12, interface versions 1, 2 and 4,
by unicast, broadcast and multicast, UTF-8 names under capability bit 29: the
Discovery List must show every one with the simulator's fields, red marks and
capability words. A Monitor List loaded from monitor.cfg stays as it is
through discoveries, and nothing is saved behind the operator's back.
"""

import json
import os
import sys
import unittest

import engine_lab

SUBNET = "10.9.0"


def fleet():
    entries = [
        dict(ip=f"{SUBNET}.10/24", count=60, system_name="edge-{n}", location="floor {n}",
             interface_version=2, dhcp=0, lldp=1, snmp=0, group_interval=120),
        dict(ip=f"{SUBNET}.70/24", count=40, product="CS-1105", system_name="old-{n}",
             interface_version=1, dhcp=1, lldp="none", snmp="none"),
        dict(ip=f"{SUBNET}.110/24", count=30, product="CS-4428GX", system_name="red-{n}",
             interface_version=4, answer=12, reply="broadcast"),
        dict(ip=f"{SUBNET}.140/24", count=30, product="CS-4410", system_name="Büro-{n}",
             location="Straße {n}", interface_version=4, capabilities=[0x2FE003FF, 1, 2, 3],
             reply="multicast"),
        dict(ip=f"{SUBNET}.170/24", count=20, system_name="red2-{n}", interface_version=2,
             answer=12, reply="broadcast"),
        dict(ip=f"{SUBNET}.190/24", count=20, system_name="v4-{n}", interface_version=4,
             group_interval=0, snmp=1, firmware="3.01.07"),
    ]
    return {"defaults": {"password": "admin", "trap": engine_lab.WS, "gateway": f"{SUBNET}.254"},
            "switches": entries}


class DiscoveryOfAFleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(fleet()).__enter__()
        cls.states = {s["ip"]: s for s in cls.work.sim.command("state")["switches"]}
        assert len(cls.states) == 200, len(cls.states)
        # One fleet switch and one address without a switch (added by address,
        # no MAC yet) in the Monitor List.
        cls.monitored = f"{SUBNET}.15"
        cls.work.write_monitor_file([
            engine_lab.monitor_record(cls.monitored, cls.states[cls.monitored]["mac"].replace(":", ""),
                                      cls.work.protocol_id),
            engine_lab.monitor_record(f"{SUBNET}.250"),
        ])
        with open(os.path.join(cls.work.cfg, "monitor.cfg"), "rb") as f:
            cls.monitor_file = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def discover(self):
        res = self.work.cli(["discover", "--wait", "3", "--json", "--records"])
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stderr, "")
        return json.loads(res.stdout)

    def test_every_switch_is_listed_with_its_fields_marks_and_capabilities(self):
        rows = self.discover()
        monitored = [r for r in rows if r["Monitor"] != "Discovered"]
        discovered = [r for r in rows if r["Monitor"] == "Discovered"]
        # The monitor file's records keep their rows at the top.
        self.assertEqual([r["IP Address"] for r in rows[:2]], [self.monitored, f"{SUBNET}.250"])
        self.assertEqual([r["Monitor"] for r in monitored], ["Monitored", "Monitored"])
        self.assertEqual(len(discovered), 199)
        self.assertEqual(sorted(r["IP Address"] for r in discovered + monitored[:1]),
                         sorted(self.states))
        for row in discovered + monitored[:1]:
            sw = self.states[row["IP Address"]]
            with self.subTest(ip=sw["ip"]):
                # The columns the lab knows; a column added later is checked
                # by its decoder's and its cell's unit tests.
                expected = engine_lab.expected_cells(sw)
                self.assertEqual({k: row.get(k) for k in expected}, expected)
                self.assertEqual(row["red"], sw["answer"] == 12)
                self.assertEqual(row["capabilities"], engine_lab.expected_capabilities(sw))
        keys = list(rows[0].keys())
        self.assertEqual(keys[:3], ["Monitor", "IP Address", "MAC Address"])

    def test_second_discovery_leaves_the_monitor_list_and_its_file_alone(self):
        first = self.discover()
        second = self.discover()
        mon = lambda rows: [r for r in rows if r["Monitor"] != "Discovered"]  # noqa: E731
        self.assertEqual(mon(first), mon(second))
        self.assertEqual(len(second), 201)
        with open(os.path.join(self.work.cfg, "monitor.cfg"), "rb") as f:
            self.assertEqual(f.read(), self.monitor_file)

    def test_text_table_is_aligned_under_the_column_titles(self):
        res = self.work.cli(["discover", "--wait", "2"])
        self.assertEqual(res.returncode, 0, res.stderr)
        lines = res.stdout.splitlines()
        self.assertTrue(lines[0].startswith("Monitor     IP Address"), lines[0])
        self.assertEqual(len(lines), 202)
        column = lines[0].index("MAC Address")
        for line in lines[1:]:
            self.assertRegex(line[column:column + 12], r"^[0-9a-f]{12}$|^ {12}$", line)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
