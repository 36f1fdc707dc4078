"""corvane-cli and the files of its configuration folder: a FIFO in place of a
file is a file that cannot be read (never a hang, never replaced), and
temporaries left by saves that were killed are removed when a command
starts. Needs no lab."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import engine_lab
import fleet as fleetlib


def dead_pid():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


class ConfigurationFiles(unittest.TestCase):
    def setUp(self):
        self.cfg = tempfile.mkdtemp(prefix="corvane-files-")

    def tearDown(self):
        shutil.rmtree(self.cfg, ignore_errors=True)

    def cli(self, *args):
        # A hang shows as subprocess.TimeoutExpired.
        return subprocess.run([engine_lab.program(engine_lab.CLI), "--cfg", self.cfg, *args],
                              capture_output=True, text=True, timeout=10)

    def path(self, name):
        return os.path.join(self.cfg, name)

    def test_fifos_are_files_that_cannot_be_read(self):
        for name in ("define.ecf", "monitor.cfg", "syslog.log"):
            os.mkfifo(self.path(name))
        res = self.cli("monitor-list", "show")
        self.assertEqual((res.returncode, res.stdout), (1, ""))
        self.assertEqual(res.stderr, "file error: Define.ecf checksum error.\n"
                                     "Error: monitor.cfg could not be read:\nnot a regular file\n"
                                     "The file is kept as it is.\n")
        res = self.cli("log")
        self.assertEqual((res.returncode, res.stderr), (1, "Error: Syslog.log does not exist.\n"))
        for name in ("define.ecf", "monitor.cfg", "syslog.log"):
            self.assertTrue(os.path.exists(self.path(name)) and not os.path.isfile(self.path(name)))

    def test_start_removes_temporaries_of_ended_saves(self):
        shutil.copy(os.path.join(fleetlib.program_dir(), "cfg", "define.ecf"), self.cfg)
        dead = dead_pid()
        stale = [".define.ecf.tmp.%d.00000000000000a1" % dead, ".monitor.cfg.tmp.%d.00000000000000b2" % dead]
        # A save still running in this process, and names that are no temporaries.
        kept = [".monitor.cfg.tmp.%d.00000000000000c3" % os.getpid(), "monitor.cfg.bak", "define.ecf"]
        for name in stale + kept[:-1]:
            with open(self.path(name), "wb") as f:
                f.write(b"part")
        res = self.cli("log")
        self.assertEqual(res.returncode, 1, res.stderr)  # no syslog.log yet
        self.assertEqual(sorted(os.listdir(self.cfg)), sorted(kept))


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
