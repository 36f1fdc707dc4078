"""Liveness, traps and set acknowledgements through corvane-cli watch.

A Monitor List from a monitor.cfg written here; the simulator's switches go
silent and come back, send traps; crafted acknowledgements come from the
switch namespace. A short poll period (--period-ms) keeps the run short.
"""

import contextlib
import queue
import re
import signal
import socket
import sys
import threading
import time
import unittest

import engine_lab
import wire

MON_A, MON_B, DISC = "10.9.0.10", "10.9.0.11", "10.9.0.12"
PERIOD_MS = 300

FLEET = {
    "defaults": {"password": "admin", "trap": engine_lab.WS, "gateway": "10.9.0.254"},
    "switches": [
        {"ip": f"{MON_A}/24", "system_name": "mon-a"},
        {"ip": f"{MON_B}/24", "system_name": "mon-b"},
        {"ip": f"{DISC}/24", "system_name": "disc"},
    ],
}

STAMP = rb"\d\d/\d\d/\d{4} \d\d:\d\d:\d\d"


class Watch:
    """A running `corvane-cli watch` whose output lines are collected."""

    def __init__(self, work, *args):
        self.proc = work.spawn_cli(["watch", "--period-ms", str(PERIOD_MS), "--ticks", *args])
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, pattern, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            self.seen.append(line)
            if re.search(pattern, line):
                return line
        raise AssertionError(f"no line matching {pattern!r}; last: {self.seen[-5:]}")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        rc = self.proc.wait(15)
        stderr = self.proc.stderr.read()
        return rc, stderr


class LivenessAndTraps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        cls.states = {s["ip"]: s for s in cls.work.sim.command("state")["switches"]}
        mac = lambda ip: cls.states[ip]["mac"].replace(":", "")  # noqa: E731
        cls.work.write_monitor_file([
            engine_lab.monitor_record(MON_A, mac(MON_A), cls.work.protocol_id),
            engine_lab.monitor_record(MON_B, mac(MON_B), cls.work.protocol_id),
        ])

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def test_silent_switch_is_not_alive_after_three_periods_and_comes_back(self):
        watch = Watch(self.work)
        try:
            watch.wait_for(r"^tick \d+ rows=2 monitored=2 notalive=0")
            self.work.sim.silent(MON_A, True)
            silent_at = time.monotonic()
            line = watch.wait_for(rf" {re.escape(MON_A)} Not alive $")
            self.assertGreaterEqual(time.monotonic() - silent_at, 2 * PERIOD_MS / 1000)
            self.assertRegex(line.encode(), rb"^" + STAMP + rb" 10\.9\.0\.10 Not alive $")
            watch.wait_for(r"notalive=1")
            self.work.sim.silent(MON_A, False)
            watch.wait_for(r"monitored=2 notalive=0")
        finally:
            self.work.sim.silent(MON_A, False)
            rc, stderr = watch.stop()
        self.assertEqual(rc, 0)
        self.assertEqual(stderr, "")
        self.assertNotIn(b"10.9.0.11 Not alive", self.work.syslog())

    def test_trap_of_a_monitored_switch_is_logged_and_stored_one_of_a_discovered_is_not(self):
        before = self.work.syslog()
        watch = Watch(self.work, "--discover")
        try:
            watch.wait_for(r"discovered=1 traps=0")
            self.work.sim.trap(DISC, "from the discovery list")
            self.work.sim.trap(MON_B, "port 3 link down")
            line = watch.wait_for(r"Trap :")
            self.assertEqual(line[19:], f" {MON_B} Trap :port 3 link down")
            watch.wait_for(r"traps=1$")
        finally:
            rc, stderr = watch.stop()
        self.assertEqual(rc, 0, stderr)
        added = self.work.syslog()[len(before):]
        self.assertRegex(added, rb"^" + STAMP + rb" 10\.9\.0\.11 Trap :port 3 link down\r\n$")
        self.assertNotIn("from the discovery list", "\n".join(watch.seen))

    def test_acknowledgement_shows_set_successful_once_and_its_repeat_is_dropped(self):
        mac = self.states[DISC]["mac"].replace(":", "")
        watch = Watch(self.work, "--expect-ack", mac)
        sender = self.work.switch_socket(DISC)
        try:
            watch.wait_for(r"^tick ")
            ack = wire.Header(wire.SET_DISCOVERED_REPLY, self.work.protocol_id, product_family=1,
                              switch_mac=wire.mac_bytes(mac), interface_version=2,
                              sequence=0).pack()
            for _ in range(2):
                sender.sendto(ack, (engine_lab.WS, self.work.P + 1))
            watch.wait_for(r"discovered=1")
        finally:
            sender.close()
            rc, stderr = watch.stop()
        self.assertEqual(rc, 0)
        self.assertEqual(stderr, "Information: Set successful\n")

    def test_second_front_end_refuses_to_start_while_one_runs(self):
        watch = Watch(self.work)
        try:
            watch.wait_for(r"^tick ")
            res = self.work.cli(["discover", "--wait", "0"])
        finally:
            rc, _ = watch.stop()
        self.assertEqual(res.returncode, 1)
        self.assertEqual(res.stdout, "")
        self.assertEqual(res.stderr, "corvane-cli: Corvane Utility is already running\n")
        self.assertEqual(rc, 0)


ZERO, BEHIND = "10.9.0.20", "10.9.0.21"


class SwitchReportingNoAddress(unittest.TestCase):
    """A Monitor List switch that starts answering with TLV 4 = 0.0.0.0 (a DHCP
    switch without a lease) must not silence the liveness of those behind it."""

    def setUp(self):
        fleet = {"defaults": FLEET["defaults"],
                 "switches": [{"ip": f"{ZERO}/24"}, {"ip": f"{BEHIND}/24"}]}
        self.work = engine_lab.WorkLab(fleet).__enter__()
        self.addCleanup(self.work.__exit__, None, None, None)
        states = {s["ip"]: s for s in self.work.sim.command("state")["switches"]}
        self.mac = {ip: states[ip]["mac"].replace(":", "") for ip in (ZERO, BEHIND)}
        self.work.write_monitor_file([
            engine_lab.monitor_record(ip, self.mac[ip], self.work.protocol_id)
            for ip in (ZERO, BEHIND)])

    def test_silent_switch_behind_a_zero_address_goes_not_alive(self):
        # Anything sent to 0.0.0.0 would come back to the workstation itself.
        trap = self.work.ws.socket()
        trap.bind(("0.0.0.0", self.work.P + 2))
        trap.setblocking(False)
        self.addCleanup(trap.close)
        watch = Watch(self.work)
        sender = self.work.switch_socket(ZERO)
        try:
            watch.wait_for(r"^tick \d+ rows=2 monitored=2 notalive=0")
            self.work.sim.silent("all", True)
            reply = wire.Header(wire.POLL_REPLY, self.work.protocol_id, product_family=1,
                                switch_mac=wire.mac_bytes(self.mac[ZERO]),
                                interface_version=2).pack() + wire.tlv_addr(wire.IP, "0.0.0.0")
            sender.sendto(reply, (engine_lab.WS, self.work.P + 1))
            line = watch.wait_for(rf" {re.escape(BEHIND)} Not alive $", timeout=20)
            self.assertRegex(line.encode(), rb"^" + STAMP + rb" 10\.9\.0\.21 Not alive $")
        finally:
            self.work.sim.silent("all", False)
            sender.close()
            rc, stderr = watch.stop()
        self.assertEqual(rc, 0)
        self.assertEqual(stderr, "")
        self.assertNotIn(b"0.0.0.0 Not alive", self.work.syslog())
        # The watch's discoveries, which look for the switch that went
        # silent, come back as broadcasts; nothing else may.
        received = []
        with contextlib.suppress(BlockingIOError):
            while True:
                received.append(wire.Header.unpack(trap.recv(1500)).command)
        self.assertEqual([c for c in received if c != wire.DISCOVERY], [])


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
