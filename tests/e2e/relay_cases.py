"""The faults of a network between the utility and a real TFTP server, played
by tftp_relay.py, as one set of cases that each server's lab test runs:
loss both ways (also a heavy share of acknowledgements, which once kept
atftpd's timer from ever running out while the transfer failed), duplicated
acknowledgements, a slow link, an error from the server in the middle of a
transfer, and an acknowledgement from a port of no transfer.

    RelayCases.server = "tftpd-hpa" or "atftpd" in a subclass; each case
    restarts the relay in front of the one switch's server and upgrades it.
"""

import collections
import unittest

import firmware_lab as fw

SWITCH = {"ip": "10.9.0.10", "mac": "02:00:00:00:00:10"}
DISK_FULL = "Disk full or allocation exceeded"


class RelayCases:
    server = None

    @classmethod
    def setUpClass(cls):
        sw = dict(SWITCH, tftpd=True if cls.server == "tftpd-hpa" else cls.server, relay=[])
        cls.lab = fw.FirmwareLab([sw]).__enter__()
        cls.n = 0

    @classmethod
    def tearDownClass(cls):
        cls.lab.__exit__(None, None, None)

    def upgrade(self, relay, size):
        """Upgrades the switch through a relay with these options: the row's
        State, the output lines, the relay's events and whether the server
        holds the file byte for byte."""
        ip = SWITCH["ip"]
        type(self).n += 1
        name = f"case-{self.n}.bin"
        path = fw.write_file(self.lab.source_folder(ip), name, size, seed=self.n)
        with open(path, "rb") as f:
            sent = f.read()
        self.lab.start_relay(ip, relay)
        rc, lines = self.lab.upgrade(path, [ip], timeout=200)
        events = [e for _t, e in self.lab.relay_log(ip)]
        identical = self.lab.received(ip, name) == sent
        return fw.row_states(lines).get(ip), lines, events, identical

    def passed_once(self, events):
        """True when every data block reached the server exactly once."""
        counts = collections.Counter(int(e[1]) for e in events if e[0] == "data")
        return bool(counts) and set(counts.values()) == {1}

    def test_loss_both_ways(self):
        # atftpd answers one repeat of a block and then only its own 5 s
        # timeout: a block whose two acknowledgements are lost waits for it.
        for relay, size in ((["--drop-data", "5", "--drop-acks", "5", "--seed", "3"], 128 * 1024),
                            (["--drop-acks", "20", "--seed", "5"], 32 * 1024)):
            with self.subTest(relay=relay):
                state, lines, events, identical = self.upgrade(relay, size)
                self.assertEqual(state, "OK", lines)
                self.assertTrue(identical)
                self.assertTrue([e for e in events if e[0].startswith("dropped")], events[:20])

    def test_duplicated_acknowledgements_send_no_block_twice(self):
        # RFC 1123: a repeated acknowledgement is no cause to send again.
        state, lines, events, identical = self.upgrade(["--duplicate-acks", "30"], 64 * 1024)
        self.assertEqual(state, "OK", lines)
        self.assertTrue(identical)
        self.assertTrue([e for e in events if e[0] == "duplicated"])
        self.assertTrue(self.passed_once(events))

    def test_a_slow_link_gets_no_early_repeats(self):
        # 40 ms each way: the resend wait follows the measured round trip.
        state, lines, events, identical = self.upgrade(["--ack-delay-ms", "40"], 32 * 1024)
        self.assertEqual(state, "OK", lines)
        self.assertTrue(identical)
        self.assertTrue(self.passed_once(events))

    def test_the_servers_error_ends_the_switch_with_its_text(self):
        state, lines, events, identical = self.upgrade(["--error-at", "5"], 64 * 1024)
        self.assertEqual(state, "FAIL--" + DISK_FULL, lines)
        self.assertEqual(fw.progress_lines(lines, SWITCH["ip"]).count("In Progress"), 1, lines)
        # The server's text in the event log too, as the refusal line it is.
        self.assertTrue(self.lab.syslog_lines()[-1].endswith(DISK_FULL.encode() + b" "),
                        self.lab.syslog_lines())
        # An error is never answered.
        self.assertFalse([e for e in events if e[0] == "to-server"], events)

    def test_a_stray_port_is_told_and_the_transfer_goes_on(self):
        state, lines, events, identical = self.upgrade(["--stray-at", "3"], 64 * 1024)
        self.assertEqual(state, "OK", lines)
        self.assertTrue(identical)
        self.assertIn(["stray-got", "5", "5"], events)

