"""The utility's TFTP client against Debian's tftpd-hpa as the switch's TFTP
server (started by hand in the switch's namespace; it answers every
transfer from a new port), the simulator answering trigger and search with
its own TFTP side off. Files arrive byte-identical; with packets lost on
the bridge a transfer completes byte-identical or fails with its reason,
and never hangs."""

import re
import shutil
import unittest

import firmware_lab as fw

SWITCH = {"ip": "10.9.0.10", "mac": "02:00:00:00:00:10", "tftpd": True}
LOSS_FAILURE = re.compile(r"^FAIL--(Device not found|Firmware upgrade failed, translate "
                          r"\d+/\d+ bytes)$")


def have_tftpd():
    return shutil.which("in.tftpd") is not None


@unittest.skipUnless(have_tftpd(), "tftpd-hpa is not installed")
class TftpdHpa(unittest.TestCase):
    def test_files_arrive_byte_identical(self):
        with fw.FirmwareLab([SWITCH]) as L:
            for size in (0, 513, 4096, 4 * 1024 * 1024):
                with self.subTest(size=size):
                    name = f"fw-{size}.bin"
                    path = fw.write_file(L.tmp, name, size, seed=size + 1)
                    self.assertFalse(L.ensure_tftpd(SWITCH["ip"]), "tftpd-hpa has ended")
                    rc, lines = L.upgrade(path, [SWITCH["ip"]])
                    self.assertEqual(fw.row_states(lines), {0: "OK"},
                                     [l for l in lines if not l.startswith("progress")])
                    with open(path, "rb") as f:
                        self.assertEqual(L.received(SWITCH["ip"], name), f.read())
                    if size:
                        self.assertIn(f"progress Complete...{size}/{size} bytes", lines)
            self.assertEqual(L.syslog_lines(), [])

    def test_lost_packets_end_in_an_identical_file_or_a_reason(self):
        for percent, size in ((5, 64 * 1024), (20, 16 * 1024)):
            with self.subTest(percent=percent), fw.FirmwareLab([SWITCH]) as L:
                L.drop_tftp(percent)
                name = f"lossy-{percent}.bin"
                path = fw.write_file(L.tmp, name, size, seed=percent)
                rc, lines = L.upgrade(path, [SWITCH["ip"]], timeout=400)
                self.assertIn("finished", lines, lines[-20:])
                state = fw.row_states(lines)[0]
                if state == "OK":
                    with open(path, "rb") as f:
                        self.assertEqual(L.received(SWITCH["ip"], name), f.read())
                else:
                    self.assertRegex(state, LOSS_FAILURE)
                # Only retransmissions that ran out are logged.
                for line in L.syslog_lines():
                    self.assertIn(b"Firmware upgrade failed, translate", line)


if __name__ == "__main__":
    unittest.main()
