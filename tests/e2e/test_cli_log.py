"""corvane-cli log: syslog.log in the log viewer's four columns, and --clear.
Needs no lab."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import engine_lab


class LogColumns(unittest.TestCase):
    def setUp(self):
        self.cfg = tempfile.mkdtemp(prefix="corvane-log-")
        self.path = os.path.join(self.cfg, "syslog.log")

    def tearDown(self):
        shutil.rmtree(self.cfg, ignore_errors=True)

    def cli(self, *args):
        return subprocess.run([engine_lab.program(engine_lab.CLI), "--cfg", self.cfg, "log", *args],
                              capture_output=True, timeout=30)

    def write(self, data):
        with open(self.path, "wb") as f:
            f.write(data)

    def rows(self):
        res = self.cli()
        self.assertEqual(res.returncode, 0, res.stderr)
        lines = res.stdout.decode().splitlines()
        self.assertEqual(lines[0].split(), ["Date", "Time", "IP", "Status"])
        return lines[1:]

    def test_lines_become_rows(self):
        self.write(b"03/05/2010 14:07:09 192.168.1.20 Trap :link down\r\n"
                   b"03/05/2010  14:08:00\t10.9.0.16 Not alive \r\n"
                   b"\r\n"
                   b"lonely\r\n"
                   b"03/06/2010 01:00:00 10.9.0.17\r\n"
                   b"03/06/2010 02:00:00 10.9.0.18 caf\xe9 \x1b[31mred\r\n"
                   b"03/07/2010 09:09:09 10.9.0.19 no line break")
        rows = self.rows()
        self.assertEqual([r.split(None, 3)[:3] for r in rows],
                         [["03/05/2010", "14:07:09", "192.168.1.20"], ["03/05/2010", "14:08:00", "10.9.0.16"],
                          ["03/06/2010", "01:00:00", "10.9.0.17"], ["03/06/2010", "02:00:00", "10.9.0.18"],
                          ["lonely"]])
        self.assertTrue(rows[0].endswith("Trap :link down "))
        self.assertTrue(rows[1].endswith("Not alive "))
        # Code-page text, control characters shown as "?".
        self.assertTrue(rows[3].endswith("café ?[31mred "), rows[3])

    def test_missing_empty_and_cleared(self):
        res = self.cli()
        self.assertEqual((res.returncode, res.stderr), (1, b"Error: Syslog.log does not exist.\n"))
        self.write(b"")
        self.assertEqual(self.rows(), [])
        self.write(b"03/05/2010 14:07:09 10.9.0.16 Not alive \r\n")
        res = self.cli("--clear")
        self.assertEqual((res.returncode, res.stdout, res.stderr), (0, b"", b""))
        self.assertEqual(os.path.getsize(self.path), 0)
        self.assertEqual(self.rows(), [])

    def test_older_generations_are_read_first_and_cleared_too(self):
        with open(self.path + ".2", "wb") as f:
            f.write(b"03/04/2010 10:00:00 10.9.0.15 Not alive \r\n")
        with open(self.path + ".1", "wb") as f:
            f.write(b"03/05/2010 14:07:09 10.9.0.16 Not alive \r\n")
        self.write(b"03/06/2010 01:00:00 10.9.0.17 Not alive \r\n")
        self.assertEqual([r.split()[2] for r in self.rows()], ["10.9.0.15", "10.9.0.16", "10.9.0.17"])
        res = self.cli("--clear")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(sorted(os.listdir(self.cfg)), ["syslog.log"])
        self.assertEqual(self.rows(), [])


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
