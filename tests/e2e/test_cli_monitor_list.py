"""corvane-cli monitor-list on the monitor files of a configuration folder of
its own: the window's rules and messages for adding, removing, saving and
loading, and files that hold exactly what a save writes. Needs no lab."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import engine_lab
import fleet as fleetlib

RECORD = 340
NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--inh-caps=-all"]


def ips_of(data):
    return [data[i + 109:i + 129].split(b"\0", 1)[0].decode() for i in range(0, len(data), RECORD)]


class MonitorListFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="corvane-monitor-list-")
        self.cfg = os.path.join(self.tmp, "cfg")
        os.makedirs(self.cfg)
        shutil.copy(os.path.join(fleetlib.program_dir(), "cfg", "define.ecf"), self.cfg)
        self.monitor = os.path.join(self.cfg, "monitor.cfg")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def cli(self, *args):
        return subprocess.run([engine_lab.program(engine_lab.CLI), "--cfg", self.cfg, "monitor-list", *args],
                              capture_output=True, text=True, timeout=30)

    def file_bytes(self, path=None):
        with open(path or self.monitor, "rb") as f:
            return f.read()

    def test_add_and_remove_with_the_window_messages(self):
        for ip in ("10.9.0.20", "10.9.0.21", "10.9.0.22"):
            self.assertEqual(self.cli("add", ip).returncode, 0)
        data = self.file_bytes()
        self.assertEqual(ips_of(data), ["10.9.0.20", "10.9.0.21", "10.9.0.22"])
        # Added by address: the protocol identifier 0x01945AE0, no MAC text, Monitored.
        self.assertEqual(struct.unpack_from("<I", data, 0)[0], 0x01945AE0)
        self.assertEqual(data[4:20], bytes(16))
        cases = [
            (("add", "10.9.0.21"), 1, "Error: Duplicate IP address in Monitor \n List or Discovery List.\n"),
            (("add", "10.255.255.255"), 1, "Error: Invalid IP address.\n"),
            (("add", "224.0.0.1"), 1, "Error: Invalid IP address.\n"),
            (("add", "10.9.0"), 2, "corvane-cli: 10.9.0: not an IPv4 address\n"),
            (("remove", "10.9.0.99"), 1, "corvane-cli: 10.9.0.99: not in the Monitor List\n"),
        ]
        for args, rc, message in cases:
            with self.subTest(args=args):
                res = self.cli(*args)
                self.assertEqual((res.returncode, res.stderr), (rc, message))
        self.assertEqual(self.file_bytes(), data, "a refusal leaves the file as it was")
        res = self.cli("remove", "10.9.0.21")
        self.assertEqual((res.returncode, res.stderr), (0, ""))
        self.assertEqual(ips_of(self.file_bytes()), ["10.9.0.20", "10.9.0.22"])
        show = self.cli("show")
        self.assertEqual(show.returncode, 0)
        self.assertEqual([line.split()[1] for line in show.stdout.splitlines()[1:]], ["10.9.0.20", "10.9.0.22"])

    def test_save_and_load(self):
        mac = "02000a090014"
        rec = bytearray(engine_lab.monitor_record("10.9.0.20", mac, 0x4356414E, list_state=2))
        # A password in the table never reaches a saved file.
        secret = b"hunter2"
        password_at = 4 + 16 + 41 + 21 + 21 + 6 + 20 * 5
        rec[password_at:password_at + len(secret)] = secret
        with open(self.monitor, "wb") as f:
            f.write(bytes(rec))
        res = self.cli("save", os.path.join(self.tmp, "copy"))
        self.assertEqual(res.returncode, 0, res.stderr)
        copy = self.file_bytes(os.path.join(self.tmp, "copy.cfg"))
        self.assertEqual(len(copy), RECORD)
        self.assertNotIn(secret, copy)
        res = self.cli("save", os.path.join(self.tmp, "copy.cfg"))
        self.assertEqual(res.returncode, 1)
        self.assertIn("give --force", res.stderr)
        self.assertEqual(self.cli("save", "--force", os.path.join(self.tmp, "copy.cfg")).returncode, 0)

        other = os.path.join(self.tmp, "other.cfg")
        with open(other, "wb") as f:
            f.write(engine_lab.monitor_record("10.9.0.20", mac, 0x4356414E)
                    + engine_lab.monitor_record("10.9.0.30", "02000a09001e", 0x4356414E))
        for _ in range(2):  # the second load finds every switch by its IP text
            res = self.cli("load", other)
            self.assertEqual(res.returncode, 0, res.stderr)
            self.assertEqual(ips_of(self.file_bytes()), ["10.9.0.20", "10.9.0.30"])

        bad = os.path.join(self.tmp, "bad.cfg")
        with open(bad, "wb") as f:
            f.write(bytes(RECORD + 1))
        before = self.file_bytes()
        res = self.cli("load", bad)
        self.assertEqual((res.returncode, res.stderr), (1, "Error: Invalid configuration file.\n"))
        self.assertEqual(self.file_bytes(), before)
        self.assertEqual(self.cli("load", os.path.join(self.tmp, "missing.cfg")).returncode, 2)

    def test_parallel_changes_all_land(self):
        # Each add reads, changes and rewrites monitor.cfg; run side by side
        # they queue on the folder's lock, so every one is kept.
        ips = [f"10.9.{n // 200}.{n % 200 + 1}" for n in range(100)]
        procs = [subprocess.Popen([engine_lab.program(engine_lab.CLI), "--cfg", self.cfg, "monitor-list", "add", ip],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) for ip in ips]
        for proc in procs:
            _, err = proc.communicate(timeout=60)
            self.assertEqual((proc.returncode, err), (0, ""))
        self.assertEqual(sorted(ips_of(self.file_bytes())), sorted(ips))
        removed = ips[::3]
        procs = [subprocess.Popen([engine_lab.program(engine_lab.CLI), "--cfg", self.cfg, "monitor-list", "remove", ip],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for ip in removed]
        self.assertEqual([proc.wait(timeout=60) for proc in procs], [0] * len(removed))
        self.assertEqual(sorted(ips_of(self.file_bytes())), sorted(set(ips) - set(removed)))

    def test_damaged_default_file_is_reported_and_kept(self):
        with open(self.monitor, "wb") as f:
            f.write(bytes(RECORD - 1))
        for args in (("show",), ("add", "10.9.0.20")):
            with self.subTest(args=args):
                res = self.cli(*args)
                self.assertEqual((res.returncode, res.stderr), (1, "Error: Invalid configuration file.\n"))
        self.assertEqual(len(self.file_bytes()), RECORD - 1)
        os.unlink(self.monitor)
        res = self.cli("show")
        self.assertEqual(res.returncode, 0, "a missing default file is an empty list")


    def test_unreadable_default_file_is_reported_and_never_replaced(self):
        # Root reads every file whatever its mode, so the folder becomes
        # nobody's and the commands run as nobody.
        for ip in ("10.9.0.20", "10.9.0.21", "10.9.0.22"):
            self.assertEqual(self.cli("add", ip).returncode, 0)
        before = self.file_bytes()
        other = os.path.join(self.cfg, "other.cfg")
        with open(other, "wb") as f:
            f.write(engine_lab.monitor_record("10.9.0.30"))
        os.chmod(self.tmp, 0o755)
        for path in (self.cfg, self.monitor, other):
            os.chown(path, NOBODY, NOBODY)
        os.chmod(self.monitor, 0)
        copy = os.path.join(self.cfg, "copy.cfg")
        message = "Error: monitor.cfg could not be read:\nPermission denied\nThe file is kept as it is.\n"
        for args in (("add", "10.9.0.43"), ("show",), ("remove", "10.9.0.20"), ("save",), ("save", copy),
                     ("load", other)):
            with self.subTest(args=args):
                res = subprocess.run([*AS_NOBODY, engine_lab.program(engine_lab.CLI), "--cfg", self.cfg,
                                      "monitor-list", *args], capture_output=True, text=True, timeout=30)
                self.assertEqual((res.returncode, res.stdout, res.stderr), (1, "", message))
        os.chmod(self.monitor, 0o600)
        self.assertEqual(self.file_bytes(), before)
        self.assertFalse(os.path.exists(copy))


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
