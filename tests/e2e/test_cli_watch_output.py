"""corvane-cli watch writing into a FIFO whose reader never reads.

The watch's output goes through a bounded queue to a writer of its own, so
a stalled reader costs dropped lines, never the polls: the switch that goes
silent is declared Not alive in syslog.log while nobody reads, and once the
reader reads again a "dropped N" line (a "dropped" event with --json) says
what it missed. A reader that goes away ends the watch with exit code 0.
"""

import fcntl
import json
import os
import re
import select
import subprocess
import time
import unittest

import engine_lab

MON_A, MON_B = "10.9.0.10", "10.9.0.11"
PERIOD_MS = 100
F_SETPIPE_SZ = 1031

FLEET = {
    "defaults": {"trap": engine_lab.WS},
    "switches": [{"ip": f"{MON_A}/24", "system_name": "mon-a"},
                 {"ip": f"{MON_B}/24", "system_name": "mon-b"}],
}


class StalledReader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        states = {s["ip"]: s for s in cls.work.sim.command("state")["switches"]}
        cls.work.write_monitor_file([
            engine_lab.monitor_record(ip, states[ip]["mac"].replace(":", ""),
                                      cls.work.protocol_id) for ip in (MON_A, MON_B)])

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def spawn(self, *args):
        """A watch writing into a FIFO with the smallest pipe buffer; the
        FIFO's read end, not read yet."""
        fifo = os.path.join(self.work.tmp, "out.fifo")
        if os.path.exists(fifo):
            os.unlink(fifo)
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        writer = os.open(fifo, os.O_WRONLY)
        fcntl.fcntl(writer, F_SETPIPE_SZ, 4096)
        try:
            proc = self.work.spawn_cli(["watch", "--period-ms", str(PERIOD_MS),
                                        "--output-queue", "4", *args], stdout=writer)
        finally:
            os.close(writer)
        self.addCleanup(lambda: proc.poll() is None and (proc.terminate(), proc.wait(15)))
        return proc, reader

    def fill(self, count=40):
        """Long traps of both switches, more than the pipe and the queue hold
        (a silent switch sends none)."""
        for i in range(count):
            self.work.sim.trap((MON_A, MON_B)[i % 2], f"{i:03d} " + "x" * 200)

    def wait_log(self, pattern, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if re.search(pattern, self.work.syslog()):
                return
            time.sleep(0.1)
        self.fail(f"syslog.log has no {pattern!r}")

    @staticmethod
    def read_until(reader, pattern, timeout=15):
        text = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            select.select([reader], [], [], 0.2)
            try:
                text += os.read(reader, 65536)
            except BlockingIOError:
                pass
            m = re.search(pattern, text, re.M)
            if m:
                return m
        raise AssertionError(f"no {pattern!r} in {text[-300:]!r}")

    def end_by_reader(self, proc, reader):
        os.close(reader)
        rc = proc.wait(10)
        stderr = proc.stderr.read()
        self.assertEqual(rc, 0, stderr)
        self.assertNotIn("cannot write", stderr)

    def test_plain_lines_polls_go_on_and_the_count_follows(self):
        proc, reader = self.spawn("--ticks")
        try:
            self.read_until(reader, rb"^tick ")  # started; from now on nobody reads
            self.fill()
            self.work.sim.silent(MON_A, True)
            # Nobody reads, yet the engine declares the silent switch.
            self.wait_log(rb" 10\.9\.0\.10 Not alive ")
            m = self.read_until(reader, rb"^dropped (\d+)$")
            self.assertGreater(int(m.group(1)), 0)
            self.read_until(reader, rb"^tick \d+ rows=2 monitored=1 notalive=1 ")
        finally:
            self.work.sim.silent(MON_A, False)
        self.end_by_reader(proc, reader)

    def test_json_events_the_dropped_event_and_the_end(self):
        proc, reader = self.spawn("--json")
        try:
            self.read_until(reader, rb'"poll_period"')
            self.fill()
            self.work.sim.silent(MON_B, True)
            self.wait_log(rb" 10\.9\.0\.11 Not alive ")
            m = self.read_until(reader, rb'^\{"count":\d+,"event":"dropped".*\}$')
            event = json.loads(m.group(0))
            self.assertGreater(event["count"], 0)
            self.assertRegex(event["time"], r"\.\d{3}[+-]\d\d:\d\d$")
        finally:
            self.work.sim.silent(MON_B, False)
        self.end_by_reader(proc, reader)


if __name__ == "__main__":
    unittest.main()
