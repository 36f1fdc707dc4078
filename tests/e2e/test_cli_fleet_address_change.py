"""A safe address change against the simulated fleet: a new address inside
the subnet is followed and reported where the switch answers; one that
another switch has is refused; one outside every subnet needs --force, and
when the switch does not answer there the command says so and exits 1, and
with --revert-on-loss its old address goes back by broadcast."""

import sys
import unittest

import engine_lab

SUBNET = "10.9.0"
PASSWORD = "admin"
OUTSIDE = "10.20.0"

FLEET = {
    "defaults": {"password": PASSWORD, "gateway": f"{SUBNET}.254"},
    "switches": [{"ip": f"{SUBNET}.30/24", "count": 4}],
}

SET_COMMANDS = (3, 7, 14)


class AddressChange(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def setUp(self):
        self.work.sim.drain_requests()

    def set(self, target, *args):
        argv = [engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, "set", target, "--wait", "1.5",
                "--password-stdin", *args]
        return self.work.ws.run(argv, input=f"{PASSWORD}\n", env=self.work.env(), timeout=90)

    def mac(self, ip):
        return self.work.sim.state(ip)["mac"].replace(":", "")

    def sets(self):
        return [r for r in self.work.sim.drain_requests() if r["command"] in SET_COMMANDS]

    def test_a_new_address_in_the_subnet_is_followed(self):
        mac = self.mac(f"{SUBNET}.30")
        self.work.sw_adapter.add_address(f"{SUBNET}.70/24")
        res = self.set(mac, f"ip={SUBNET}.70", "--search", "10")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout, f"{mac} now answers at {SUBNET}.70\n")

    def test_an_address_another_switch_has_is_refused(self):
        other = self.mac(f"{SUBNET}.33")
        res = self.set(f"{SUBNET}.31", f"ip={SUBNET}.33")
        self.assertEqual((res.returncode, res.stderr),
                         (1, f"Error: IP address already in use by MAC {other}\n"))
        self.assertEqual(self.sets(), [])

    def test_outside_the_subnets_needs_force_and_a_lost_switch_gets_its_address_back(self):
        outside = [f"ip={OUTSIDE}.5", f"gateway={OUTSIDE}.254"]
        res = self.set(f"{SUBNET}.31", *outside)
        self.assertEqual(res.returncode, 3, res.stderr)
        self.assertIn("Warning: The switch will be outside this computer's subnets and reachable "
                      "only by broadcast.\n", res.stderr)
        self.assertEqual(self.sets(), [])

        # Nothing answers from there (no such address on the switches' LAN).
        mac = self.mac(f"{SUBNET}.31")
        res = self.set(f"{SUBNET}.31", *outside, "--force", "--search", "3")
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertIn(f"corvane-cli: {mac} does not answer at {OUTSIDE}.5 within 3 s\n", res.stderr)
        self.assertEqual(self.work.sim.state(f"{OUTSIDE}.5")["mac"].replace(":", ""), mac)

        mac = self.mac(f"{SUBNET}.32")
        res = self.set(f"{SUBNET}.32", f"ip={OUTSIDE}.6", f"gateway={OUTSIDE}.254", "--force",
                       "--revert-on-loss", "--search", "3")
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertIn(f"corvane-cli: {mac}: sent its old address {SUBNET}.32 back\n", res.stderr)
        self.assertIn(f"corvane-cli: {mac} answers at {SUBNET}.32 again\n", res.stderr)
        state = self.work.sim.state(f"{SUBNET}.32")
        self.assertEqual((state["mac"].replace(":", ""), state["gateway"]), (mac, f"{SUBNET}.254"))
        # The revert went by broadcast (and the group copy), whatever the list.
        revert = [r for r in self.sets() if r["command"] == 3][-2:]
        self.assertEqual(sorted(r["destination"] for r in revert), ["239.192.100.200", "255.255.255.255"])


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
