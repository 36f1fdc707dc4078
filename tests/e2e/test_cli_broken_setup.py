"""A broken setup ends corvane-cli with exit code 1 and says why, before any
socket is opened: a missing or damaged define.ecf with the start-up
messages, a configuration folder that is no folder with one line naming it,
and a default monitor file that is there but cannot be read with its reason
(a watch of an empty Monitor List would watch nothing)."""

import os
import shutil
import sys
import tempfile
import unittest

import engine_lab

FLEET = {
    "defaults": {"password": "admin"},
    "switches": [{"ip": "10.9.0.10/24", "system_name": "one"}],
}

CHECKSUM = "file error: Define.ecf checksum error.\nError: It will cause the application \nfail\n \n"

# Every subcommand that runs the engine; each would bind the ports and send.
ENGINE_COMMANDS = (
    ["discover", "--wait", "1"],
    ["watch", "--for", "2"],
    ["set", "10.9.0.10", "location=x", "--password-stdin", "--wait", "1"],
    ["password", "10.9.0.10", "--password-stdin", "--wait", "1"],
    ["dhcp-refresh", "10.9.0.10", "--password-stdin", "--wait", "1"],
)


class BrokenSetup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def folder(self):
        """A configuration folder of its own, with the installed define.ecf."""
        cfg = tempfile.mkdtemp(dir=self.work.tmp)
        shutil.copy(os.path.join(self.work.cfg, "define.ecf"), cfg)
        return cfg

    def cli(self, cfg, argv):
        return self.work.ws.run([engine_lab.program(engine_lab.CLI), "--cfg", cfg, *argv],
                                env=self.work.env(), input="admin\nadmin2\nadmin2\n", timeout=30)

    def assert_refused(self, cfg, argv, stderr):
        res = self.cli(cfg, argv)
        self.assertEqual((res.returncode, res.stdout, res.stderr), (1, "", stderr))

    def test_missing_or_damaged_define_ecf(self):
        missing = self.folder()
        os.unlink(os.path.join(missing, "define.ecf"))
        damaged = self.folder()
        with open(os.path.join(damaged, "define.ecf"), "r+b") as f:
            f.seek(-1, os.SEEK_END)
            f.write(b"\xfe")
        for cfg in (missing, damaged):
            for argv in ENGINE_COMMANDS:
                with self.subTest(cfg=cfg, argv=argv[0]):
                    self.assert_refused(cfg, argv, CHECKSUM)

    def test_configuration_folder_that_is_no_folder(self):
        base = tempfile.mkdtemp(dir=self.work.tmp)
        a_file = os.path.join(base, "file")
        open(a_file, "w").close()
        fifo = os.path.join(base, "fifo")
        os.mkfifo(fifo)
        missing = os.path.join(base, "missing")
        cases = ((a_file, "Not a directory"), (fifo, "Not a directory"),
                 (missing, "No such file or directory"))
        for cfg, reason in cases:
            line = f"corvane-cli: configuration folder {cfg}: {reason}\n"
            for argv in (*ENGINE_COMMANDS, ["monitor-list", "show"], ["monitor-list", "add", "10.9.0.20"],
                         ["log"]):
                with self.subTest(cfg=cfg, argv=argv[0]):
                    self.assert_refused(cfg, argv, line)
        self.assertFalse(os.path.exists(missing), "nothing made in its place")

    def test_monitor_file_that_cannot_be_read(self):
        cfg = self.folder()
        monitor = os.path.join(cfg, "monitor.cfg")
        os.mkdir(monitor)
        message = "Error: monitor.cfg could not be read:\nnot a regular file\nThe file is kept as it is.\n"
        for argv in (["watch", "--for", "2"], ["discover", "--wait", "1"]):
            with self.subTest(argv=argv[0]):
                self.assert_refused(cfg, argv, message)
        self.assertTrue(os.path.isdir(monitor))


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
