"""The utility's TFTP client against Debian's tftpd-hpa as the switch's TFTP
server (started by hand in the switch's namespace; it answers every
transfer from a new port), the simulator answering trigger and search with
its own TFTP side off. Files arrive byte-identical; with packets lost on
the bridge a transfer completes byte-identical or fails with its reason,
and never hangs. A relay between the two (tftp_relay.py) loses the final
acknowledgement or duplicates the write request."""

import os
import re
import shutil
import signal
import subprocess
import threading
import time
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
                    self.assertEqual(fw.row_states(lines), {SWITCH["ip"]: "OK"},
                                     [l for l in lines if not l.startswith("progress")])
                    with open(path, "rb") as f:
                        self.assertEqual(L.received(SWITCH["ip"], name), f.read())
                    if size:
                        self.assertIn(f"Complete...{size}/{size} bytes",
                                      fw.progress_lines(lines, SWITCH["ip"]))
            self.assertEqual(L.syslog_lines(), [])

    def test_lost_packets_end_in_an_identical_file_or_a_reason(self):
        for percent, size in ((5, 64 * 1024), (20, 16 * 1024)):
            with self.subTest(percent=percent), fw.FirmwareLab([SWITCH]) as L:
                L.drop_tftp(percent)
                name = f"lossy-{percent}.bin"
                path = fw.write_file(L.tmp, name, size, seed=percent)
                rc, lines = L.upgrade(path, [SWITCH["ip"]], timeout=400)
                state = fw.row_states(lines)[SWITCH["ip"]]
                if state == "OK":
                    with open(path, "rb") as f:
                        self.assertEqual(L.received(SWITCH["ip"], name), f.read())
                else:
                    self.assertRegex(state, LOSS_FAILURE)
                # Only retransmissions that ran out are logged, and a final
                # acknowledgement that never came before the search.
                for line in L.syslog_lines():
                    self.assertRegex(line, b"Firmware upgrade failed, translate|"
                                           b"Final acknowledgement not received; searching")


@unittest.skipUnless(have_tftpd(), "tftpd-hpa is not installed")
class RelayedTftpdHpa(unittest.TestCase):
    def test_a_lost_final_acknowledgement_ends_as_the_search_ends(self):
        ip = SWITCH["ip"]
        with fw.FirmwareLab([dict(SWITCH, relay=["--drop-final-ack"])]) as L:
            path = fw.write_file(L.tmp, "lastack.bin", 4096)
            rc, lines = L.upgrade(path, [ip])
            self.assertEqual(fw.row_states(lines), {ip: "OK"}, lines)
            self.assertEqual(rc, 0)
            self.assertEqual(fw.progress_lines(lines, ip).count("In Progress"), 1, lines)
            with open(path, "rb") as f:
                self.assertEqual(L.received(ip, "lastack.bin"), f.read())
            log = L.syslog_lines()
            self.assertEqual(len(log), 1, log)
            self.assertRegex(log[0], rb"^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d 10\.9\.0\.10 "
                                     rb"Final acknowledgement not received; searching $")
            self.assertIn(["dropped", "9"], [e for t, e in L.relay_log(ip)])

    def test_ctrl_c_frees_the_server_for_an_immediate_rerun(self):
        """An interrupted transfer ends with an error datagram to the server's
        transfer port: tftpd-hpa's process for it ends at once, and a re-run
        of the same file is taken at once rather than after its timeouts."""
        ip = SWITCH["ip"]
        with fw.FirmwareLab([dict(SWITCH, relay=["--ack-delay-ms", "2"])]) as L:
            path = fw.write_file(L.tmp, "again.bin", 1024 * 1024)
            proc = L.spawn_upgrade(path, [ip])
            for line in proc.stdout:
                if line.startswith(f"{ip}: Upgrading..."):
                    break
            self.assertTrue(L.tftpd_children(ip), "no transfer under way")
            proc.send_signal(signal.SIGINT)
            rest = proc.communicate(timeout=60)[0]
            self.assertEqual(proc.returncode, 130, rest)
            ended = time.monotonic() + 1.0
            while L.tftpd_children(ip) and time.monotonic() < ended:
                time.sleep(0.02)
            self.assertEqual(L.tftpd_children(ip), [], "the server still waits for blocks")
            rc, lines = L.upgrade(path, [ip], timeout=120)
            self.assertEqual(fw.row_states(lines), {ip: "OK"}, lines)
            with open(path, "rb") as f:
                self.assertEqual(L.received(ip, "again.bin"), f.read())
            told = [e for t, e in L.relay_log(ip) if e[0] == "to-server" and e[2:] == ["5", "0"]]
            self.assertEqual(len(told), 1, told)

    def test_a_duplicated_write_request_is_told_unknown_transfer_id(self):
        ip = SWITCH["ip"]
        relay = ["--duplicate-request", "1"]
        with fw.FirmwareLab([dict(SWITCH, relay=relay)]) as L:
            path = fw.write_file(L.tmp, "dup.bin", 6000)
            pcap = os.path.join(L.tmp, "dup.pcap")
            shark = L.ws.spawn(["tshark", "-i", "eth0", "-n", "-f", "udp port 64517", "-w", pcap],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            said = ""
            while "Capturing on" not in said and shark.poll() is None:
                said += shark.stderr.readline()
            self.assertIsNone(shark.poll(), said)
            lifetimes, stop = {}, threading.Event()

            def watch():
                while not stop.is_set():
                    now = time.monotonic()
                    for pid in L.tftpd_children(ip):
                        lifetimes.setdefault(pid, [now, now])[1] = now
                    time.sleep(0.02)

            watcher = threading.Thread(target=watch)
            watcher.start()
            try:
                proc = L.spawn_upgrade(path, [ip])
                out = proc.communicate(timeout=200)[0].splitlines()
            finally:
                stop.set()
                watcher.join()
            time.sleep(0.5)
            shark.terminate()
            shark.wait(timeout=20)
            read = subprocess.run(
                ["tshark", "-n", "-r", pcap, "-d", "udp.port==64517,tftp", "-T", "fields",
                 "-e", "udp.srcport", "-e", "udp.dstport", "-e", "tftp.opcode",
                 "-e", "tftp.error.code", "-e", "tftp.error.message"],
                capture_output=True, text=True, timeout=120)
            captured = [line.split("\t") for line in read.stdout.splitlines()]
            self.assertTrue(captured, read.stderr)
            events = L.relay_log(ip)
            # The file may be damaged: tftpd-hpa truncates it when the
            # duplicate opens it. The search after the upgrade decides the row.
            self.assertEqual(fw.row_states(out), {ip: "OK"}, out)
            duplicated = [t for t, e in events if e == ["duplicate"]]
            self.assertEqual(len(duplicated), 1, events)
            mirrors = [int(e[3]) for t, e in events if e[0] == "server-port"]
            self.assertEqual(len(mirrors), 2, events)
            # The process the duplicate started ends within 1 s of the answer
            # (tftpd-hpa takes no second request while a transfer runs, so the
            # duplicate lands in the 5 s pause after the final acknowledgement,
            # and the answer follows that pause).
            told = [t for t, e in events if e[0] == "to-stray"]
            self.assertTrue(told, events)
            strays = [life for life in lifetimes.values() if life[0] >= duplicated[0] - 0.05]
            self.assertEqual(len(strays), 1, lifetimes)
            self.assertLess(strays[0][1] - told[0], 1.0, (lifetimes, events))
            errors = [c for c in captured if len(c) >= 5 and c[2] == "5"]
            self.assertTrue(errors, captured[:20])
            for c in errors:
                self.assertEqual((c[0], c[1], c[3], c[4]),
                                 ("64517", str(mirrors[1]), "5", "Unknown transfer ID"))
            # Once per datagram of the stray port, never to the transfer's.
            from_stray = [c for c in captured if c[0] == str(mirrors[1])]
            self.assertEqual(len(errors), len(from_stray), captured[:20])


if __name__ == "__main__":
    unittest.main()
