"""The lab harness builds a private LAN and always removes it again."""

import os
import signal
import subprocess
import sys
import textwrap
import time
import unittest

import lab


def netns_list():
    return subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout


def host_links():
    return subprocess.run(["ip", "-o", "link"], capture_output=True, text=True).stdout


class LabHarness(unittest.TestCase):
    def test_lan_between_namespaces(self):
        with lab.Lab() as L:
            lan, lan2 = L.add_lan("a"), L.add_lan("b")
            ws = L.add_host("ws", sysctls={"net.ipv4.conf.all.rp_filter": 2})
            eth0 = ws.add_adapter(lan, ["10.9.0.1/24", "10.9.0.2/24"], name="eth0")
            ws.add_adapter(lan2, ["10.8.0.1/24"], name="eth1")
            sw = L.add_host("sw")
            sw.add_adapter(lan, ["10.9.0.10/24"])
            ws.default_route(dev="eth0")
            self.assertEqual(ws.run(["sysctl", "-n", "net.ipv4.conf.all.rp_filter"]).stdout.strip(), "2")
            self.assertEqual(sorted(ws.addresses()), ["10.8.0.1/24", "10.9.0.1/24", "10.9.0.2/24"])

            rx = sw.socket()
            rx.bind(("", 5002))
            rx.settimeout(5)
            tx = ws.socket()
            tx.bind(("10.9.0.2", 0))
            with sw.capture("eth0", "udp port 5002") as cap:
                tx.sendto(b"hello", ("10.9.0.10", 5002))
                self.assertEqual(rx.recvfrom(100), (b"hello", ("10.9.0.2", tx.getsockname()[1])))
            self.assertEqual(cap.fields("udp", "ip.src", "ip.dst"), [("10.9.0.2", "10.9.0.10")])

            # The adapter changes of the workstation tests.
            eth0.set_mask("10.9.0.2", 16)
            eth0.replace_address("10.9.0.1/24", "10.9.0.3/24")
            eth0.add_address("10.9.5.5/24")
            eth0.remove_address("10.9.5.5/24")
            eth0.rename("lan0")
            self.assertEqual(sorted(ws.addresses("lan0")), ["10.9.0.2/16", "10.9.0.3/24"])
            self.assertIn("lan0", ws.ip("-o", "link").stdout)
            sleeper = sw.spawn(["sleep", "600"])
            names = L.leftovers()
        self.assertEqual(len(names), 3)  # hub, ws, sw
        self.assertIsNotNone(sleeper.poll(), "spawned processes end with the lab")
        self.assertEqual(L.leftovers(), [])
        for name in names:
            self.assertNotIn(name, netns_list())

    def test_no_route_out_of_the_lab(self):
        with lab.Lab() as L:
            ws = L.add_host("ws")
            ws.add_adapter(L.add_lan(), ["10.9.0.1/24"])
            routes = ws.ip("-4", "route", "show", "table", "all").stdout
            self.assertNotIn("default", routes)
            s = ws.socket()
            with self.assertRaises(OSError):
                s.sendto(b"x", ("192.0.2.1", 9))
            # The hub that holds the bridges has no link into the host's namespace.
            self.assertNotIn(L.prefix, host_links())

    def test_teardown_when_the_body_raises(self):
        with self.assertRaises(ZeroDivisionError):
            with lab.Lab() as L:
                L.add_host("ws").add_adapter(L.add_lan(), ["10.9.0.1/24"])
                names = L.leftovers()
                1 / 0
        self.assertTrue(names)
        self.assertFalse(set(names) & set(netns_list().split()))

    def test_teardown_on_sigterm_and_stale_cleanup(self):
        here = os.path.dirname(os.path.abspath(lab.__file__))
        script = textwrap.dedent(f"""
            import sys, time
            sys.path.insert(0, {here!r})
            import lab
            L = lab.Lab()
            L.add_host("ws").add_adapter(L.add_lan(), ["10.9.0.1/24"])
            sleeper = L.add_host("sw").spawn(["sleep", "600"])
            print(L.prefix, flush=True)
            time.sleep(600)
        """)
        for sig, leaves_trace in ((signal.SIGTERM, False), (signal.SIGKILL, True)):
            with self.subTest(sig=sig):
                child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
                prefix = child.stdout.readline().strip()
                self.assertIn(prefix + "ws", netns_list())
                child.send_signal(sig)
                child.wait(20)
                self.assertEqual(prefix + "ws" in netns_list(), leaves_trace)
                lab.Lab().teardown()  # a new lab removes what a dead run left
                deadline = time.monotonic() + 5
                while prefix in netns_list() and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertNotIn(prefix, netns_list())


if __name__ == "__main__":
    lab.require_root()
    unittest.main()
