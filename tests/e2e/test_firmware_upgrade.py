"""The firmware upgrade workflow against simulated switches in the lab:
trigger, TFTP transfer to port 69, restart and search, three switches in
one run, one of them refusing the file; and the static neighbour entry that
lives exactly as long as a switch's upgrade."""

import os
import subprocess
import threading
import time
import unittest

import firmware_lab as fw

SWITCHES = [
    {"ip": "10.9.0.10", "mac": "02:00:00:00:00:10"},
    {"ip": "10.9.0.11", "mac": "02:00:00:00:00:11", "sim_args": ["--fw-refuse", "10.9.0.11"]},
    {"ip": "10.9.0.12", "mac": "02:00:00:00:00:12"},
]
REFUSAL = b"Firmware image check failed"


class ThreeSwitches(unittest.TestCase):
    def test_every_row_ends_with_its_outcome_and_only_refusals_are_logged(self):
        with fw.FirmwareLab(SWITCHES) as L:
            path = fw.write_file(L.tmp, "image.bin", 5000)
            with open(path, "rb") as f:
                image = f.read()
            rc, lines = L.upgrade(path, [s["ip"] for s in SWITCHES])
            self.assertEqual(fw.row_states(lines),
                             {"10.9.0.10": "OK", "10.9.0.11": "FAIL--" + REFUSAL.decode(),
                              "10.9.0.12": "OK"}, lines)
            self.assertEqual(rc, 1)
            self.assertTrue([l for l in lines if "10.9.0.10 " in l and "9.99.99" in l], lines)
            self.assertIn("Complete...5000/5000 bytes", fw.progress_lines(lines, "10.9.0.10"))
            self.assertEqual(L.received("10.9.0.10"), image)
            self.assertEqual(L.received("10.9.0.12"), image)
            self.assertIsNone(L.received("10.9.0.11"))
            # The refusal would repeat, so it ends the switch's attempts: one
            # line, and nothing else in the log.
            log = L.syslog_lines()
            self.assertEqual(len(log), 1, log)
            for line in log:
                self.assertRegex(line, rb"^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d 10\.9\.0\.11 " +
                                 REFUSAL + b" $")
            self.assertFalse([l for l in lines if l.startswith("Error")], lines)


class Faults(unittest.TestCase):
    def test_wrong_password_and_a_switch_that_never_returns(self):
        switches = [{"ip": "10.9.0.20", "mac": "02:00:00:00:00:20",
                     "sim_args": ["--fw-never-back", "10.9.0.20"]}]
        with fw.FirmwareLab(switches) as L:
            path = fw.write_file(L.tmp, "image.bin", 700)
            rc, lines = L.upgrade(path, ["10.9.0.20"], password="wrong")
            self.assertEqual(fw.row_states(lines), {"10.9.0.20": "FAIL--Password error"}, lines)
            self.assertEqual(fw.progress_lines(lines, "10.9.0.20").count("In Progress"), 1, lines)
            self.assertIsNone(L.received("10.9.0.20"))
            # The switch took the file: it is not triggered again, and its
            # search runs out.
            rc, lines = L.upgrade(path, ["10.9.0.20"])
            self.assertEqual(fw.row_states(lines), {"10.9.0.20": "FAIL--Time out"}, lines)
            self.assertEqual(fw.progress_lines(lines, "10.9.0.20").count("In Progress"), 1, lines)
            self.assertIn("corvane-cli: 10.9.0.20: Time out; the file was delivered, so it was not "
                          "sent again", lines)
            self.assertEqual(fw.progress_lines(lines, "10.9.0.20").count(
                "Complete...700/700 bytes"), 1, lines)
            self.assertEqual(len(L.received("10.9.0.20")), 700)
            self.assertEqual(rc, 1)
            self.assertEqual(L.syslog_lines(), [])


class AddressRemoved(unittest.TestCase):
    """A workstation address removed while a transfer runs: tftpd-hpa behind
    the relay, which holds each acknowledgement 1 ms so that the transfer
    outlasts the adapter thread's next look (every 5 s)."""

    def run_removing(self, address):
        sw = {"ip": "10.9.0.10", "mac": "02:00:00:00:00:10", "relay": ["--ack-delay-ms", "1"]}
        with fw.FirmwareLab([sw]) as L:
            L.ws.ip("addr", "add", "10.8.0.1/24", "dev", "eth0")
            path = fw.write_file(L.tmp, "image.bin", 4 * 1024 * 1024)
            proc = L.spawn_upgrade(path, [sw["ip"]], stderr=subprocess.PIPE)
            out = []
            for line in proc.stdout:
                out.append(line.rstrip("\n"))
                if "Upgrading..." in line:
                    L.ws.ip("addr", "del", address, "dev", "eth0")
                    break
            rest, err = proc.communicate(timeout=200)
            out += rest.splitlines()
            with open(path, "rb") as f:
                identical = L.received(sw["ip"], "image.bin") == f.read()
            return fw.row_states(out).get(sw["ip"]), out, err, identical

    def test_another_address_going_leaves_no_notifier_on_its_closed_socket(self):
        state, out, err, identical = self.run_removing("10.8.0.1/24")
        self.assertEqual(state, "OK", out)
        self.assertTrue(identical)
        self.assertNotIn("QSocketNotifier", err)

    def test_the_transfer_address_going_fails_the_attempt_once(self):
        state, out, err, identical = self.run_removing(f"{fw.WS}/24")
        self.assertNotIn("QSocketNotifier", err)
        # The transfer fails with "socket error"; with no address left in the
        # switch's subnet, the two attempts after it send their triggers from
        # the remaining address, which the switch (now off-link) cannot answer.
        self.assertIn(state, ("FAIL--Device not found", "FAIL--Upgrade trigger send error"), out)
        self.assertEqual(fw.progress_lines(out, "10.9.0.10").count("In Progress"), 3, out)


class NeighbourEntry(unittest.TestCase):
    def test_a_permanent_entry_lives_while_the_switch_is_upgraded(self):
        sw = SWITCHES[0]
        with fw.FirmwareLab([sw]) as L:
            path = fw.write_file(L.tmp, "image.bin", 2000)
            proc = L.spawn_upgrade(path, [sw["ip"]])
            seen = []

            def watch():
                while proc.poll() is None:
                    seen.append(L.neigh(sw["ip"]))
                    time.sleep(0.2)

            watcher = threading.Thread(target=watch)
            watcher.start()
            out = proc.communicate(timeout=120)[0].splitlines()
            watcher.join()
            self.assertEqual(fw.row_states(out), {sw["ip"]: "OK"}, out)
            permanent = [s for s in seen if "PERMANENT" in s]
            self.assertTrue(permanent, seen)
            self.assertIn(sw["mac"], permanent[0])
            self.assertNotIn("PERMANENT", L.neigh(sw["ip"]))


if __name__ == "__main__":
    unittest.main()
