"""An inventory of the simulated fleet and its diff after a rename, a move
and a switch gone silent: `discover --inventory` writes what the discovery
saw keyed by MAC (a Monitor List switch that never answered by its
address), `discover --diff` says nothing and exits 0 while nothing changed,
then names each change and exits 1."""

import json
import os
import sys
import unittest

import engine_lab

SUBNET = "10.9.0"
PASSWORD = "admin"
UNANSWERED = f"{SUBNET}.60"

FLEET = {
    "defaults": {"password": PASSWORD, "gateway": f"{SUBNET}.254", "group_interval": 120},
    "switches": [{"ip": f"{SUBNET}.20/24", "count": 4, "system_name": "sw-{n}"}],
}


def mac_of(sim, ip):
    return sim.state(ip)["mac"].replace(":", "")


class FleetInventory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        cls.work.write_monitor_file([engine_lab.monitor_record(UNANSWERED, "", cls.work.protocol_id)])
        cls.base = os.path.join(cls.work.tmp, "base.json")

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def discover(self, *args):
        return self.work.cli(["discover", "--wait", "1.5", *args])

    def set(self, target, *assignments):
        argv = [engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, "set", target, "--wait", "1.5",
                "--password-stdin", *assignments]
        res = self.work.ws.run(argv, input=f"{PASSWORD}\n", env=self.work.env(), timeout=60)
        self.assertEqual(res.returncode, 0, res.stderr)

    def test_inventory_then_diff(self):
        sim = self.work.sim
        res = self.discover("--inventory", self.base)
        self.assertEqual(res.returncode, 0, res.stderr)
        with open(self.base) as f:
            text = f.read()
        inventory = json.loads(text)
        self.assertEqual(text, json.dumps(inventory, indent=2, sort_keys=True, ensure_ascii=False) + "\n")
        self.assertEqual(inventory["without_mac"], {UNANSWERED: {"ip": UNANSWERED}})
        macs = {mac_of(sim, f"{SUBNET}.{20 + i}"): f"{SUBNET}.{20 + i}" for i in range(4)}
        self.assertEqual(set(inventory["switches"]), set(macs))
        state = sim.state(f"{SUBNET}.20")
        self.assertEqual(inventory["switches"][mac_of(sim, f"{SUBNET}.20")],
                         {"ip": f"{SUBNET}.20", "mask": "255.255.255.0", "gateway": f"{SUBNET}.254",
                          "dhcp": "off", "name": state["system_name"], "location": "", "trap": "0.0.0.0",
                          "group-interval": "120", "lldp": "off", "snmp": "off", "product": "CS-2208G",
                          "firmware": "1.00.00", "interface-version": "2"})

        res = self.discover("--diff", self.base)
        self.assertEqual((res.returncode, res.stdout), (0, ""), res.stderr)
        # The inventory as apply's file: as it says, the silent one skipped.
        res = self.work.cli(["apply", self.base, "--check", "--wait", "1.5"])
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn(f"{UNANSWERED} (no MAC yet): skipped: the switch has not answered yet (no MAC)\n",
                      res.stdout)
        self.assertIn("nothing to send: every switch found is as the file says\n", res.stdout)

        renamed, moved, gone = (f"{SUBNET}.{n}" for n in (20, 21, 22))
        renamed_mac, moved_mac, gone_mac = (mac_of(sim, ip) for ip in (renamed, moved, gone))
        old_name = sim.state(renamed)["system_name"]
        self.set(renamed, "name=core-1")
        self.work.sw_adapter.add_address(f"{SUBNET}.61/24")
        self.set(moved, f"ip={SUBNET}.61")
        sim.silent(gone)

        res = self.discover("--diff", self.base)
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertEqual(sorted(res.stdout.splitlines()), sorted([
            f'changed {renamed_mac} ({renamed}) name: "{old_name}" -> "core-1"',
            f'changed {moved_mac} ({SUBNET}.61) ip: "{moved}" -> "{SUBNET}.61"',
            f"missing {gone_mac} ({gone})",
        ]))
        diff = json.loads(self.discover("--diff", self.base, "--json").stdout)
        self.assertEqual(diff["missing"], [{"mac": gone_mac, "ip": gone}])
        self.assertEqual(diff["added"], [])

    def test_an_unreadable_baseline_is_refused_before_anything_is_sent(self):
        bad = os.path.join(self.work.tmp, "bad.json")
        with open(bad, "w") as f:
            f.write('{"switches": {"02c0f2000043": {"colour": "red"}}}')
        self.work.sim.drain_requests()
        res = self.discover("--diff", bad)
        self.assertEqual(res.returncode, 3)
        self.assertIn("switches.02c0f2000043.colour: not a field of the inventory", res.stderr)
        self.assertEqual(self.work.sim.drain_requests(), [])


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
