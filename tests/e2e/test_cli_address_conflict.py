"""A host on the LAN that answers with a monitored switch's MAC from an
address of its own: the Monitor List entry stays where it is, and nothing
that carries a password goes to that MAC while it answers from two
addresses. A switch that really moved is followed, and the move is named."""

import os
import sys
import unittest

import engine_lab

SUBNET = "10.9.0"
PASSWORD = "admin"
MONITORED_MAC = "02c0f2000043"

FLEET = {
    "defaults": {"password": PASSWORD, "trap": engine_lab.WS},
    "switches": [
        # The real switch; a host at .44 copies its MAC.
        {"ip": f"{SUBNET}.43/24", "mac": MONITORED_MAC, "system_name": "real"},
        # A switch that moved from .50 (where the Monitor List has it) to .51.
        {"ip": f"{SUBNET}.51/24", "mac": "02c0f2000050", "system_name": "moved"},
    ],
}

SET_COMMANDS = (3, 7, 14)


class AddressConflict(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        cls.copycat_log = os.path.join(cls.work.tmp, "copycat.log")
        try:
            cls.copycat = cls.work.start_copycat("cc", f"{SUBNET}.44/24", MONITORED_MAC,
                                                 log=cls.copycat_log)
        except BaseException:
            cls.work.__exit__(None, None, None)
            raise
        cls.work.write_monitor_file([
            engine_lab.monitor_record(f"{SUBNET}.43", MONITORED_MAC, cls.work.protocol_id),
            engine_lab.monitor_record(f"{SUBNET}.50", "02c0f2000050", cls.work.protocol_id),
        ])

    @classmethod
    def tearDownClass(cls):
        cls.copycat.kill()
        cls.copycat.wait()
        cls.work.__exit__(None, None, None)

    def copycat_requests(self):
        if not os.path.exists(self.copycat_log):
            return []
        with open(self.copycat_log) as f:
            return f.read().splitlines()

    def setUp(self):
        self.work.sim.drain_requests()

    def run_cli(self, args):
        argv = [engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, args[0], "--wait", "1.5",
                "--password-stdin", *args[1:]]
        return self.work.ws.run(argv, input=f"{PASSWORD}\n", env=self.work.env(),
                                start_new_session=True, timeout=60)

    def test_a_copied_mac_gets_no_password_and_moves_nothing(self):
        for target in (MONITORED_MAC, f"{SUBNET}.43"):
            with self.subTest(target=target):
                res = self.run_cli(["set", target, "location=x"])
                self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
                self.assertIn(f"answers from two addresses,\n{SUBNET}.43 and {SUBNET}.44.", res.stderr)
                sent = [r for r in self.work.sim.drain_requests() if r["command"] in SET_COMMANDS]
                self.assertEqual(sent, [])
                self.assertEqual(self.copycat_requests(), [])
                self.assertNotIn(MONITORED_MAC + " moved", res.stderr)

    def test_a_switch_heard_only_at_a_new_address_is_followed(self):
        res = self.work.cli(["discover", "--wait", "1.5", "--json"])
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn(f"02c0f2000050 moved from {SUBNET}.50 to {SUBNET}.51", res.stderr)
        self.assertNotIn(MONITORED_MAC + " moved", res.stderr)


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
