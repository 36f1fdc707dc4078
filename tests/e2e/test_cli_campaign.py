"""corvane-cli upgrade as a campaign over simulated switches: a switch missing
from the table is a failed row and the rest go on; --expect-version skips
the switches already at the version, so a re-run resumes, and fails one that
does not report it; --canary and --max-failures stop the campaign; --report
keeps its record; SIGHUP ends a run like SIGTERM, with the report written."""

import hashlib
import json
import os
import signal
import subprocess
import sys
import time
import unittest

import engine_lab
import firmware_lab as fw

# Searches of 7 s, so that a switch that does not report the version fails soon.
WAITS = {"initial_wait": 1, "total_wait": 8}
SWITCHES = [
    {"ip": "10.9.0.10", "mac": "02:00:00:00:00:10", "fleet": WAITS},
    {"ip": "10.9.0.11", "mac": "02:00:00:00:00:11", "fleet": WAITS,
     "sim_args": ["--fw-refuse", "10.9.0.11"]},
    {"ip": "10.9.0.12", "mac": "02:00:00:00:00:12", "fleet": WAITS},
    {"ip": "10.9.0.13", "mac": "02:00:00:00:00:13", "fleet": WAITS},
]
ABSENT = "10.9.0.14"


class Campaign(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lab = fw.FirmwareLab(SWITCHES).__enter__()
        cls.image = fw.write_file(cls.lab.tmp, "image.hex", 3000)
        with open(cls.image, "rb") as f:
            cls.sha256 = hashlib.sha256(f.read()).hexdigest()

    @classmethod
    def tearDownClass(cls):
        cls.lab.__exit__(None, None, None)

    def argv(self, args):
        return [fw.program(engine_lab.CLI), "--cfg", self.lab.cfg, "upgrade", "--wait", "1.5",
                "--password-stdin", "--firmware", self.image, *args]

    def cli(self, args):
        res = self.lab.ws.run(self.argv(args), input=f"{fw.PASSWORD}\n", timeout=300,
                              start_new_session=True, env=self.lab.env())
        return res.returncode, fw.row_states(res.stdout.splitlines()), res

    def report(self, name):
        with open(os.path.join(self.lab.tmp, name)) as f:
            return json.load(f)

    def test_a_missing_switch_is_a_failed_row_and_the_others_go_on(self):
        path = os.path.join(self.lab.tmp, "missing.json")
        rc, states, res = self.cli([ABSENT, "10.9.0.10", "--report", path])
        self.assertEqual((rc, states), (1, {ABSENT: "FAIL--Device not found", "10.9.0.10": "OK"}),
                         res.stdout + res.stderr)
        self.assertIn(f"SHA-256 {self.sha256}", res.stderr)
        r = self.report("missing.json")
        self.assertEqual(r["image"], {"path": self.image, "size": 3000, "sha256": self.sha256,
                                      "changedOnDiskDuringRun": False})
        self.assertEqual((r["campaign"]["outcome"], r["campaign"]["exitCode"]), ("some failed", 1))
        absent, done = r["switches"]
        self.assertEqual((absent["ip"], absent["state"], absent["reason"], absent["attempts"]),
                         (ABSENT, "FAIL--Device not found", "not in the table after discovery", []))
        self.assertEqual((done["mac"], done["product"], done["versionAfter"], done["state"]),
                         ("020000000010", "CS-2208G", "9.99.99", "OK"))
        self.assertEqual([(a["outcome"], a["bytesAcknowledged"], a["fileDelivered"])
                          for a in done["attempts"]], [("ok", 3000, True)])

    def test_a_version_not_reported_fails_without_a_second_trigger(self):
        rc, states, res = self.cli(["10.9.0.10", "--expect-version", "10.0"])
        self.assertEqual((rc, states),
                         (1, {"10.9.0.10": "FAIL--Version 10.0 not reported (found 9.99.99)"}),
                         res.stdout + res.stderr)
        self.assertEqual(fw.progress_lines(res.stdout.splitlines(), "10.9.0.10")
                         .count("In Progress"), 1)
        self.assertIn("10.9.0.10: Version 10.0 not reported (found 9.99.99); the file was "
                      "delivered, so it was not sent again", res.stderr)

    def test_brakes_stop_the_campaign(self):
        # The canary's server refuses the file: the rest never start.
        rc, states, res = self.cli(["10.9.0.11", "10.9.0.12", "--canary", "1"])
        self.assertEqual((rc, states), (4, {"10.9.0.11": "FAIL--Firmware image check failed",
                                            "10.9.0.12": "Skipped--campaign stopped"}),
                         res.stdout + res.stderr)
        # A missing switch is the first failure: nothing starts, nothing is sent.
        rc, states, res = self.cli([ABSENT, "10.9.0.12", "--max-failures", "1"])
        self.assertEqual((rc, states), (4, {ABSENT: "FAIL--Device not found",
                                            "10.9.0.12": "Skipped--campaign stopped"}))
        self.assertNotIn("In Progress", res.stdout)

    def test_running_it_again_resumes(self):
        args = ["10.9.0.12", "10.9.0.13", "--expect-version", "9.99.99"]
        rc, states, res = self.cli(args)
        self.assertEqual((rc, states), (0, {"10.9.0.12": "OK", "10.9.0.13": "OK"}),
                         res.stdout + res.stderr)
        rc, states, res = self.cli(args)
        self.assertEqual((rc, states), (0, {"10.9.0.12": "Skipped--already 9.99.99",
                                            "10.9.0.13": "Skipped--already 9.99.99"}))
        self.assertNotIn("In Progress", res.stdout)

    def test_refusals_send_nothing_and_exit_3(self):
        missing = os.path.join(self.lab.tmp, "missing.hex")
        argv = self.argv(["10.9.0.13"])
        argv[argv.index(self.image)] = missing
        res = self.lab.ws.run(argv, input=f"{fw.PASSWORD}\n", timeout=120, start_new_session=True,
                              env=self.lab.env())
        self.assertEqual(res.returncode, 3)
        self.assertIn(f"corvane-cli: {missing}: the file does not exist\n", res.stderr)
        self.assertNotIn("In Progress", res.stdout)
        rc, states, res = self.cli(["10.9.0.13", "--report", "/nonexistent/folder/r.json"])
        self.assertEqual(rc, 3, res.stderr)
        self.assertIn("the report cannot be written", res.stderr)

    def test_sighup_ends_the_run_with_129_and_the_report(self):
        path = os.path.join(self.lab.tmp, "hup.json")
        proc = self.lab.ws.spawn(self.argv(["10.9.0.13", "--report", path]),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                 start_new_session=True, env=self.lab.env())
        proc.stdin.write(f"{fw.PASSWORD}\n")
        proc.stdin.close()
        proc.stdin = None
        for line in proc.stdout:
            if "In Progress" in line:
                break
        proc.send_signal(signal.SIGHUP)
        proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 129)
        r = self.report("hup.json")
        self.assertEqual((r["campaign"]["outcome"], r["campaign"]["exitCode"]), ("hung up", 129))
        self.assertEqual(r["switches"][0]["attempts"][-1]["reason"], "hung up")
        self.assertIsNotNone(r["campaign"]["end"])


class TwentySwitches(unittest.TestCase):
    """A campaign of 20 simulated switches, four at a time, with one missing,
    one that never comes back after its transfer, one already at the version
    and one whose server refuses the file, killed outright in the middle and
    resumed by running the same command again."""

    FLEET = {"defaults": {"password": fw.PASSWORD, **fw.FAST_WAITS, **WAITS,
                          "firmware": "1.00.00"},
             "switches": [{"ip": "10.9.0.10/24", "count": 3},
                          {"ip": "10.9.0.13/24", "firmware": "9.99.99"},
                          {"ip": "10.9.0.14/24", "count": 15}]}
    REFUSING, NEVER_BACK, AT_V, MISSING = "10.9.0.11", "10.9.0.12", "10.9.0.13", "10.9.0.40"

    def test_a_killed_campaign_resumes_where_it_stopped(self):
        sim_args = ["--fw-restart-ms", "1500", "--fw-refuse", self.REFUSING,
                    "--fw-never-back", self.NEVER_BACK]
        with engine_lab.WorkLab(self.FLEET, own_macs=True, sim_args=sim_args) as L:
            ips = engine_lab.fleetlib.expanded_ips(self.FLEET)
            self.assertEqual(len(ips), 19)
            image = fw.write_file(L.tmp, "image.hex", 20000)
            report = os.path.join(L.tmp, "campaign.json")
            argv = [fw.program(engine_lab.CLI), "--cfg", L.cfg, "upgrade", "--wait", "1.5",
                    "--password-stdin", "--firmware", image, "--expect-version", "9.99.99",
                    "--parallel", "4", "--report", report, *ips[:5], self.MISSING, *ips[5:]]
            proc = L.ws.spawn(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              start_new_session=True, env=L.env())
            proc.stdin.write(f"{fw.PASSWORD}\n")
            proc.stdin.close()
            proc.stdin = None
            for line in proc.stdout:
                if line.rstrip().endswith(": OK"):
                    break
            time.sleep(0.5)  # the report follows within its 100 ms look
            proc.kill()
            proc.communicate(timeout=30)
            # The report is rewritten as the run goes: what it had done is there.
            with open(report) as f:
                first = json.load(f)
            self.assertEqual(first["campaign"]["outcome"], "running")
            self.assertIn("OK", [s["state"] for s in first["switches"]])
            # Switches that took their file just before the kill restart (1.5 s)
            # before they answer the next run's discovery; an operator's re-run
            # comes later still.
            time.sleep(3)

            res = L.ws.run(argv, input=f"{fw.PASSWORD}\n", timeout=300, env=L.env(),
                           start_new_session=True)
            states = fw.row_states(res.stdout.splitlines())
            self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
            self.assertEqual(len(states), 20, res.stdout)
            self.assertEqual(states.pop(self.MISSING), "FAIL--Device not found")
            self.assertEqual(states.pop(self.REFUSING), "FAIL--Firmware image check failed")
            self.assertEqual(states.pop(self.AT_V), "Skipped--already 9.99.99")
            # Delivered before the kill it has not come back; else this run's
            # search runs out, without a second transfer.
            self.assertIn(states.pop(self.NEVER_BACK), ("FAIL--Device not found",
                                                        "FAIL--Time out"))
            done = {ip for ip, state in states.items() if state == "Skipped--already 9.99.99"}
            self.assertTrue(done, states)
            self.assertEqual({ip for ip, st in states.items() if st == "OK"}, set(states) - done,
                             (states, res.stderr))
            self.assertLess(len(done), len(states), "nothing was left for the second run")
            with open(report) as f:
                second = json.load(f)
            self.assertEqual((second["campaign"]["outcome"], second["campaign"]["parallel"]),
                             ("some failed", 4))
            refusing = [s for s in second["switches"] if s["ip"] == self.REFUSING][0]
            self.assertEqual([a["serverError"] for a in refusing["attempts"]],
                             ["Firmware image check failed"])
            # Every progress line names its switch.
            for line in res.stdout.splitlines():
                if "..." in line:
                    self.assertRegex(line, r"^10\.9\.0\.\d+: ")


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
