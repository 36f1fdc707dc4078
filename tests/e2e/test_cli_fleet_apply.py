"""apply against the simulated fleet: a CSV that changes three fields of
five switches and one row the Device Settings checks refuse; --check prints
the plan and sends nothing; the apply changes the five, reports the refused
row and verifies the others; the same file again sends nothing; a secrets
file gives one switch its own password; a file with an error is refused
whole before anything is sent."""

import csv
import io
import json
import os
import sys
import unittest

import engine_lab

SUBNET = "10.9.0"
PASSWORD = "admin"
OWN_PASSWORD = "its-own"
KEYS = ("name", "location", "trap")

FLEET = {
    "defaults": {"password": PASSWORD, "gateway": f"{SUBNET}.254"},
    "switches": [{"ip": f"{SUBNET}.40/24", "count": 5, "system_name": "sw-{n}"},
                 {"ip": f"{SUBNET}.45/24", "password": OWN_PASSWORD, "system_name": "own"}],
}

SET_COMMANDS = (3, 7, 14)


class FleetApply(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        sim = cls.work.sim
        cls.macs = {n: sim.state(f"{SUBNET}.{n}")["mac"].replace(":", "") for n in range(40, 46)}

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def write(self, name, text, mode=0o644):
        path = os.path.join(self.work.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def fleet_csv(self, refused_row=True):
        out = io.StringIO()
        w = csv.writer(out)
        w.writerow(["mac", *KEYS])
        for n in (41, 42, 43, 44, 45):
            w.writerow([self.macs[n], f"core-{n}", f"rack {n}", engine_lab.WS])
        if refused_row:
            w.writerow([self.macs[40], "it's", "rack 40", engine_lab.WS])
        return out.getvalue()

    def apply(self, path, *args, stdin=f"{PASSWORD}\n"):
        argv = [engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, "apply", path, "--wait", "1.5",
                "--password-stdin", *args]
        return self.work.ws.run(argv, input=stdin, env=self.work.env(), timeout=120)

    def sets(self):
        return [r for r in self.work.sim.drain_requests() if r["command"] in SET_COMMANDS]

    def test_check_apply_verify_and_again(self):
        path = self.write("fleet.csv", self.fleet_csv())
        secrets = self.write("secrets", f"{self.macs[45]}={OWN_PASSWORD}\n", 0o600)
        self.work.sim.drain_requests()

        res = self.apply(path, "--check")
        self.assertEqual(res.returncode, 1, res.stderr)
        plan = [l for l in res.stdout.splitlines() if "->" in l]
        self.assertEqual(len(plan), 18, res.stdout)
        self.assertIn(f'{self.macs[41]} ({SUBNET}.41) name: "sw-2" -> "core-41"', plan)
        self.assertEqual(self.sets(), [])

        report = os.path.join(self.work.tmp, "report.json")
        res = self.apply(path, "--secrets", secrets, "--report", report)
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        for n in (41, 42, 43, 44, 45):
            state = self.work.sim.state(f"{SUBNET}.{n}")
            self.assertEqual((state["system_name"], state["location"], state["trap"]),
                             (f"core-{n}", f"rack {n}", engine_lab.WS))
            self.assertIn(f"{self.macs[n]} ({SUBNET}.{n}): changed and verified", res.stdout)
        self.assertIn(f"{self.macs[40]} ({SUBNET}.40): not sent: System Name can't have  character ''' .",
                      res.stdout)
        self.assertEqual(self.work.sim.state(f"{SUBNET}.40")["system_name"], "sw-1")
        self.assertEqual(len({r["switch_mac"] for r in self.sets()}), 5)
        with open(report) as f:
            by_mac = {s["mac"]: s for s in json.load(f)["switches"]}
        self.assertEqual([f["key"] for f in by_mac[self.macs[42]]["fields"]], list(KEYS))
        self.assertEqual({k: by_mac[self.macs[42]][k] for k in ("sent", "acknowledged", "verified")},
                         {"sent": True, "acknowledged": True, "verified": True})
        self.assertFalse(by_mac[self.macs[40]]["sent"])
        self.assertIn("System Name can't have", by_mac[self.macs[40]]["reason"])

        # The same file again: nothing goes out; without the refused row it is done.
        res = self.apply(path, "--secrets", secrets, stdin="")
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertEqual(self.sets(), [])
        res = self.apply(self.write("clean.csv", self.fleet_csv(refused_row=False)), stdin="")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("nothing to send: every switch found is as the file says", res.stdout)
        self.assertEqual(self.sets(), [])

    def test_a_file_with_an_error_sends_nothing(self):
        path = self.write("bad.csv", f"mac,name,trap\n{self.macs[41]},x,10.9.0.1\n{self.macs[42]},y,10.9.0\n")
        res = self.apply(path)
        self.assertEqual(res.returncode, 3)
        self.assertIn(f"{path}:3: column 3 (trap): trap=10.9.0: not an IPv4 address", res.stderr)
        self.assertEqual(self.work.sim.drain_requests(), [])


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
