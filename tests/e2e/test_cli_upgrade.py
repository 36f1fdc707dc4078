"""corvane-cli upgrade over simulated switches: three switches upgraded one
after the other with one refusing the file, the dialog's table at the end,
and the Multi Firmware Upgrade command's refusals."""

import os
import sys
import unittest

import engine_lab
import firmware_lab as fw

SWITCHES = [
    {"ip": "10.9.0.10", "mac": "02:00:00:00:00:10"},
    {"ip": "10.9.0.11", "mac": "02:00:00:00:00:11", "sim_args": ["--fw-refuse", "10.9.0.11"]},
    {"ip": "10.9.0.12", "mac": "02:00:00:00:00:12"},
    {"ip": "10.9.0.13", "mac": "02:00:00:00:00:13", "fleet": {"product": "CS-4410"}},
]


def table_rows(stdout):
    """The final table's rows as lists of cells, split at runs of two blanks."""
    lines = stdout.splitlines()
    at = max(i for i, line in enumerate(lines) if line.startswith("Index"))
    return [[c for c in line.split("  ") if c.strip()] for line in lines[at + 1:]]


class UpgradeFromTheCommandLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lab = fw.FirmwareLab(SWITCHES).__enter__()
        cls.image = fw.write_file(cls.lab.tmp, "image.hex", 6000)

    @classmethod
    def tearDownClass(cls):
        cls.lab.__exit__(None, None, None)

    def cli(self, args, stdin=f"{fw.PASSWORD}\n"):
        argv = [fw.program(engine_lab.CLI), "--cfg", self.lab.cfg, "upgrade", "--wait", "1.5",
                "--password-stdin", *args]
        return self.lab.ws.run(argv, input=stdin, timeout=300, start_new_session=True,
                               env=self.lab.env())

    def test_three_switches_one_failing(self):
        res = self.cli(["10.9.0.10", "10.9.0.11", "10.9.0.12", "--firmware", self.image])
        self.assertEqual(res.returncode, 1, res.stderr)
        rows = [[c.strip() for c in r] for r in table_rows(res.stdout)]
        # The rows follow the table's row order, as the window's selection does.
        self.assertEqual([r[0] for r in rows], ["1", "2", "3"])
        by_ip = {r[2]: (r[1], r[3], r[4], r[5]) for r in rows}
        self.assertEqual(by_ip, {
            "10.9.0.10": ("CS-2208G", "020000000010", "9.99.99", "OK"),
            "10.9.0.11": ("CS-2208G", "020000000011", "1.00.00", "FAIL--Firmware image check failed"),
            "10.9.0.12": ("CS-2208G", "020000000012", "9.99.99", "OK"),
        })
        for ip in ("10.9.0.10", "10.9.0.12"):
            with open(self.image, "rb") as f:
                self.assertEqual(self.lab.received(ip), f.read())
        # Not a terminal: plain progress lines, no cursor control.
        self.assertNotIn("\033", res.stdout)
        self.assertIn("10.9.0.11: FAIL--Firmware image check failed", res.stdout)

    def test_all_ok_exits_zero(self):
        res = self.cli(["10.9.0.12", "--firmware", self.image])
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual([r[-1].strip() for r in table_rows(res.stdout)], ["OK"])

    def test_refusals_before_any_transfer(self):
        res = self.cli(["10.9.0.10", "10.9.0.13", "--firmware", self.image])
        self.assertEqual((res.returncode, res.stderr),
                         (3, "Error: Please selected switches \n with the same name .\n"))
        missing = os.path.join(self.lab.tmp, "missing.hex")
        res = self.cli(["10.9.0.10", "--firmware", missing])
        self.assertEqual(res.returncode, 3)
        self.assertTrue(res.stderr.startswith("Error: Firmware file does not find\n"), res.stderr)


class UpgradeInOneFleet(unittest.TestCase):
    """Switches played by one simulator in one namespace, each at a
    link-layer address of its own: the static neighbour entries that the
    upgrade creates for the switches' own MACs reach them."""

    def test_two_switches_of_a_fleet_end_ok(self):
        fleet = {"defaults": {"password": fw.PASSWORD, **fw.FAST_WAITS},
                 "switches": [{"ip": "10.9.0.10/24", "count": 3}]}
        with engine_lab.WorkLab(fleet, own_macs=True, sim_args=["--fw-restart-ms", "1500"]) as L:
            # The lab's MACs are the ones the switches put in their headers.
            ips = engine_lab.fleetlib.expanded_ips(fleet)
            self.assertEqual([L.sim.state(ip)["mac"] for ip in ips],
                             [mac.replace(":", "") for _ip, mac in engine_lab.fleetlib.switch_macs(fleet)])
            image = fw.write_file(L.tmp, "image.hex", 6000)
            argv = [fw.program(engine_lab.CLI), "--cfg", L.cfg, "upgrade", "--wait", "1.5",
                    "--password-stdin", "10.9.0.10", "10.9.0.12", "--firmware", image]
            res = L.ws.run(argv, input=f"{fw.PASSWORD}\n", timeout=300, env=L.env(), start_new_session=True)
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
            rows = [[c.strip() for c in r] for r in table_rows(res.stdout)]
            self.assertEqual([(r[2], r[4], r[5]) for r in rows],
                             [("10.9.0.10", "9.99.99", "OK"), ("10.9.0.12", "9.99.99", "OK")])
            # The entries are gone again.
            for ip in ("10.9.0.10", "10.9.0.12"):
                self.assertNotIn("PERMANENT", L.ws.ip("neigh", "show", ip).stdout)


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
