"""Address conflicts in the lab: a host with a switch's address and a MAC of
its own (a duplicated address), and a host answering with the workstation's
own address. `discover --conflicts` lists both and exits 1, the doctor names
them as findings, a watch counts them in corvane_address_conflicts, and a
fleet without them exits 0."""

import json
import sys
import time
import unittest

import engine_lab

SUBNET = "10.9.0"
REAL_MAC = "02c0f2000043"
DUPLICATE_MAC = "02c0f2000099"
OWN_MAC = "02c0f2000077"
METRICS = "127.0.0.1:9733"

FLEET = {"switches": [{"ip": f"{SUBNET}.43/24", "mac": REAL_MAC},
                      {"ip": f"{SUBNET}.44/24"}]}

FETCH = ("import sys, urllib.request; "
         "sys.stdout.write(urllib.request.urlopen('http://%s/metrics').read().decode())" % METRICS)


class FleetConflicts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        cls.hosts = []
        try:
            cls.hosts.append(cls.work.start_copycat("dup", f"{SUBNET}.43/24", DUPLICATE_MAC))
            cls.hosts.append(cls.work.start_copycat("own", f"{SUBNET}.45/24", OWN_MAC, engine_lab.WS))
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for proc in cls.hosts:
            proc.kill()
            proc.wait()
        cls.work.__exit__(None, None, None)

    def test_discover_lists_the_conflicts_and_exits_1(self):
        res = self.work.cli(["discover", "--wait", "1.5", "--conflicts", "--json"])
        self.assertEqual(res.returncode, 1, res.stderr)
        conflicts = {c["kind"]: c for c in json.loads(res.stdout)}
        self.assertEqual(set(conflicts), {"address_of_two_macs", "own_address"})
        duplicated = conflicts["address_of_two_macs"]
        self.assertEqual((sorted(duplicated["macs"]), duplicated["addresses"]),
                         ([REAL_MAC, DUPLICATE_MAC], [f"{SUBNET}.43"]))
        self.assertEqual((conflicts["own_address"]["macs"], conflicts["own_address"]["addresses"]),
                         ([OWN_MAC], [engine_lab.WS]))
        self.assertEqual(conflicts["own_address"]["text"],
                         f"{OWN_MAC} answers with an address of this computer: {engine_lab.WS}")
        text = self.work.cli(["discover", "--wait", "1.5", "--conflicts"])
        self.assertEqual(text.returncode, 1)
        lines = text.stdout.splitlines()
        self.assertEqual(lines[0].split(), ["Conflict", "MACs", "Addresses"])
        self.assertEqual(len(lines), 3, text.stdout)

    def test_the_doctor_and_the_watch_name_them(self):
        res = self.work.cli(["doctor", "--json", "--wait", "1.5"])
        report = json.loads(res.stdout)
        texts = json.dumps(report)
        self.assertIn(f"answer at one address: {SUBNET}.43", texts)
        self.assertIn(f"corvane-cli set {DUPLICATE_MAC} ip=ADDRESS", texts)
        self.assertIn(f"answers with an address of this computer: {engine_lab.WS}", texts)

        watch = self.work.spawn_cli(["watch", "--discover", "--for", "6", "--metrics", METRICS])
        try:
            time.sleep(4)  # the discovery's round has ended
            metrics = self.work.ws.run([sys.executable, "-c", FETCH], timeout=20).stdout
        finally:
            watch.wait(timeout=30)
        for kind, count in (("address_of_two_macs", 1), ("own_address", 1), ("mac_at_two_addresses", 0)):
            self.assertIn(f'corvane_address_conflicts{{kind="{kind}"}} {count}', metrics)


class NoConflicts(unittest.TestCase):
    def test_a_clean_fleet_exits_0_with_the_titles_only(self):
        with engine_lab.WorkLab(FLEET) as work:
            res = work.cli(["discover", "--wait", "1", "--conflicts"])
            self.assertEqual((res.returncode, res.stdout.split()), (0, ["Conflict", "MACs", "Addresses"]))


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
