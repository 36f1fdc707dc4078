"""backup DIR against the simulated fleet: one snapshot file per MAC with
no secret; after a rename and a switch gone silent the next backup names
the changed switch with its key and the gone one (whose file is kept), and
rewrites only the changed file; git keeps the history."""

import os
import shutil
import subprocess
import sys
import unittest

import engine_lab

SUBNET = "10.9.0"
PASSWORD = "admin"

FLEET = {
    "defaults": {"password": PASSWORD, "gateway": f"{SUBNET}.254", "system_key": "lldp-key"},
    "switches": [{"ip": f"{SUBNET}.50/24", "count": 3, "system_name": "sw-{n}"}],
}


class FleetBackup(unittest.TestCase):
    def test_snapshots_and_what_changed(self):
        with engine_lab.WorkLab(FLEET) as work:
            folder = os.path.join(work.tmp, "backups")
            macs = [work.sim.state(f"{SUBNET}.{50 + i}")["mac"].replace(":", "") for i in range(3)]
            res = work.cli(["backup", folder, "--wait", "1.5"])
            self.assertEqual(res.returncode, 0, res.stderr)
            self.assertEqual(sorted(res.stdout.splitlines()),
                             sorted(f"new {m} ({SUBNET}.{50 + i})" for i, m in enumerate(macs)))
            self.assertEqual(sorted(os.listdir(folder)), sorted(f"{m}.txt" for m in macs))
            with open(os.path.join(folder, f"{macs[0]}.txt")) as f:
                lines = f.read().splitlines()
            self.assertEqual([l.split("=")[0] for l in lines],
                             ["mac", "ip", "product", "name", "dhcp", "location", "trap", "mask", "gateway",
                              "group-interval", "firmware", "lldp", "snmp", "interface-version"])
            self.assertIn("name=sw-1", lines)
            for name in os.listdir(folder):
                with open(os.path.join(folder, name)) as f:
                    text = f.read()
                self.assertNotIn(PASSWORD, text)
                self.assertNotIn("lldp-key", text)
            git = shutil.which("git")
            if git:
                ident = ["-c", "user.name=lab", "-c", "user.email=lab@localhost"]
                subprocess.run([git, "-C", folder, "init", "-q"], check=True)
                subprocess.run([git, "-C", folder, "add", "-A"], check=True)
                subprocess.run([git, "-C", folder, *ident, "commit", "-qm", "first"], check=True)

            again = work.cli(["backup", folder, "--wait", "1.5"])
            self.assertEqual((again.returncode, again.stdout), (0, ""), again.stderr)
            unchanged = os.stat(os.path.join(folder, f"{macs[2]}.txt")).st_mtime_ns

            argv = [engine_lab.program(engine_lab.CLI), "--cfg", work.cfg, "set", f"{SUBNET}.50", "--wait", "1.5",
                    "--password-stdin", "name=core-1"]
            self.assertEqual(work.ws.run(argv, input=f"{PASSWORD}\n", env=work.env(), timeout=60).returncode, 0)
            work.sim.silent(f"{SUBNET}.51")
            res = work.cli(["backup", folder, "--wait", "1.5"])
            self.assertEqual(res.returncode, 0, res.stderr)
            self.assertEqual(sorted(res.stdout.splitlines()),
                             [f"changed {macs[0]} ({SUBNET}.50): name", f"gone {macs[1]} ({SUBNET}.51)"])
            self.assertTrue(os.path.exists(os.path.join(folder, f"{macs[1]}.txt")))
            self.assertEqual(os.stat(os.path.join(folder, f"{macs[2]}.txt")).st_mtime_ns, unchanged)
            if git:
                subprocess.run([git, "-C", folder, "add", "-A"], check=True)
                subprocess.run([git, "-C", folder, *ident, "commit", "-qm", "second"], check=True)
                log = subprocess.run([git, "-C", folder, "log", "-p", "--format=%s"], check=True,
                                     capture_output=True, text=True).stdout
                self.assertIn("-name=sw-1\n+name=core-1", log)

    def test_a_file_in_place_of_the_folder_is_refused_before_anything_is_sent(self):
        with engine_lab.WorkLab(FLEET) as work:
            path = os.path.join(work.tmp, "not-a-folder")
            open(path, "w").close()
            res = work.cli(["backup", path])
            self.assertEqual(res.returncode, 3)
            self.assertIn("not a folder", res.stderr)
            self.assertEqual(work.sim.drain_requests(), [])


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
