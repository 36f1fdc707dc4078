"""corvane-cli watch --metrics scraped by a real Prometheus server, started by
hand inside the lab's workstation namespace with a configuration, a storage
folder and a listen address of its own; its HTTP query API shows a switch
going not alive after three silent polls and alive again, and a trap raising
the counter, on series named by the switch's MAC alone. `promtool check
metrics` passes on a scrape, switch texts are escaped in the info labels,
watch --json prints the same events, and only /metrics answers, also while
idle connections are open."""

import json
import os
import queue
import re
import shutil
import socket
import subprocess
import threading
import time
import unittest
import urllib.parse

import engine_lab

MON_A, MON_B = "10.9.0.10", "10.9.0.11"
NAME_B = 'core "B" \\ x'
PERIOD_MS = 300
METRICS = "127.0.0.1:9731"
PROMETHEUS = "127.0.0.1:9090"

FLEET = {
    "defaults": {"trap": engine_lab.WS},
    "switches": [
        {"ip": f"{MON_A}/24", "system_name": "mon-a"},
        {"ip": f"{MON_B}/24", "system_name": NAME_B},
    ],
}


class Lines:
    """The lines of a process's standard output, collected by a thread."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        threading.Thread(target=lambda: [self.queue.put(l.rstrip("\n")) for l in stream],
                         daemon=True).start()

    def wait_for(self, predicate, timeout=20):
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            try:
                line = self.queue.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            seen.append(line)
            event = json.loads(line)
            if predicate(event):
                return event
        raise AssertionError(f"no matching event; seen {seen[-5:]}")


@unittest.skipUnless(shutil.which("prometheus") and shutil.which("promtool"),
                     "Debian's prometheus package is not installed")
class WatchMetrics(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        try:
            cls._start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _start(cls):
        work = cls.work
        states = {s["ip"]: s for s in work.sim.command("state")["switches"]}
        cls.mac = {ip: states[ip]["mac"].replace(":", "") for ip in (MON_A, MON_B)}
        work.write_monitor_file([engine_lab.monitor_record(ip, cls.mac[ip], work.protocol_id)
                                 for ip in (MON_A, MON_B)])
        cls.watch = work.spawn_cli(["watch", "--period-ms", str(PERIOD_MS), "--json",
                                    "--metrics", METRICS])
        cls.events = Lines(cls.watch.stdout)
        folder = os.path.join(work.tmp, "prometheus")
        os.makedirs(os.path.join(folder, "data"))
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 500ms\n  scrape_timeout: 400ms\n"
                    "scrape_configs:\n  - job_name: corvane\n"
                    f"    static_configs:\n      - targets: ['{METRICS}']\n")
        cls.prometheus = work.ws.spawn(
            ["prometheus", f"--config.file={config}", f"--storage.tsdb.path={folder}/data",
             f"--web.listen-address={PROMETHEUS}", "--log.level=warn"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while cls.get(f"http://{PROMETHEUS}/-/ready") is None:
            if time.monotonic() > deadline or cls.prometheus.poll() is not None:
                raise AssertionError("prometheus did not become ready")
            time.sleep(0.2)

    @classmethod
    def tearDownClass(cls):
        for proc in (getattr(cls, "prometheus", None), getattr(cls, "watch", None)):
            if proc and proc.poll() is None:
                proc.terminate()
                proc.wait(15)
        cls.work.__exit__(None, None, None)

    @classmethod
    def get(cls, url):
        res = cls.work.ws.run(["curl", "-sf", "--max-time", "5", url], timeout=10)
        return res.stdout if res.returncode == 0 else None

    def query(self, expr):
        """The instant vector of expr as {mac: value} ("" for series without one)."""
        body = self.get(f"http://{PROMETHEUS}/api/v1/query?query=" + urllib.parse.quote(expr))
        if body is None:
            return {}
        return {r["metric"].get("mac", ""): float(r["value"][1])
                for r in json.loads(body)["data"]["result"]}

    def wait_query(self, expr, mac, want, timeout=20):
        deadline = time.monotonic() + timeout
        got = None
        while time.monotonic() < deadline:
            got = self.query(expr).get(mac)
            if got == want:
                return
            time.sleep(0.25)
        self.fail(f"{expr} for {mac}: {got}, wanted {want}")

    def test_1_up_falls_after_three_silent_polls_and_returns(self):
        mac_a, mac_b = self.mac[MON_A], self.mac[MON_B]
        self.wait_query("corvane_switch_up", mac_a, 1)
        self.wait_query("corvane_switch_up", mac_b, 1)
        self.wait_query('up{job="corvane"}', "", 1)
        self.assertEqual(self.query("corvane_poll_period_seconds"), {"": PERIOD_MS / 1000})
        started = self.query("corvane_watch_start_time_seconds")[""]
        self.assertLess(abs(time.time() - started), 120)
        self.work.sim.silent(MON_A, True)
        self.wait_query("corvane_switch_up", mac_a, 0)
        self.assertGreaterEqual(self.query("corvane_switch_missed_polls")[mac_a], 3)
        self.assertEqual(self.query("corvane_switch_up")[mac_b], 1)
        event = self.events.wait_for(lambda e: e["event"] == "not_alive")
        self.assertEqual((event["ip"], event["name"]), (MON_A, "mon-a"))
        self.work.sim.silent(MON_A, False)
        self.wait_query("corvane_switch_up", mac_a, 1)
        event = self.events.wait_for(lambda e: e["event"] == "alive_again")
        self.assertEqual(event["ip"], MON_A)
        self.assertLess(self.query("corvane_switch_last_reply_age_seconds")[mac_a], 5)

    def test_2_trap_raises_the_counter(self):
        received = "corvane_switch_traps_received_total"
        self.wait_query(received, self.mac[MON_B], 0)
        self.work.sim.trap(MON_B, "port 3 link down")
        self.wait_query(received, self.mac[MON_B], 1)
        self.assertEqual(self.query(received)[self.mac[MON_A]], 0)
        self.assertEqual(self.query("corvane_switch_traps_folded_total")[self.mac[MON_B]], 0)
        event = self.events.wait_for(lambda e: e["event"] == "trap")
        self.assertEqual((event["ip"], event["name"], event["text"]),
                         (MON_B, NAME_B, "port 3 link down"))
        self.assertGreater(self.query("corvane_replies_received_total")[""], 0)

    def test_3_scrape_passes_promtool_with_escaped_labels(self):
        text = self.get(f"http://{METRICS}/metrics")
        self.assertIsNotNone(text)
        check = subprocess.run(["promtool", "check", "metrics"], input=text, text=True,
                               capture_output=True, timeout=30)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        mac_b = self.mac[MON_B]
        self.assertIn(f'corvane_switch_up{{mac="{mac_b}"}} 1\n', text)
        self.assertRegex(text, f'corvane_switch_info{{mac="{mac_b}",ip="10\\.9\\.0\\.11",'
                               r'name="core \\"B\\" \\\\ x",product="[^"]*",firmware="[^"]*",'
                               r'location="[^"]*"\} 1')
        self.assertNotRegex(text, r'corvane_switch_(?!info)\w+\{[^}]*(name|ip)=')
        self.assertIn('corvane_build_info{version="', text)
        self.assertRegex(text, r'corvane_list_switches\{list="monitor"\} 2')
        # Prometheus reads the label back as the switch's own text.
        body = self.get(f"http://{PROMETHEUS}/api/v1/query?query=" +
                        urllib.parse.quote(f'corvane_switch_info{{ip="{MON_B}"}}'))
        self.assertEqual(json.loads(body)["data"]["result"][0]["metric"]["name"], NAME_B)

    def test_4_bad_or_busy_listen_addresses_are_refused(self):
        # A folder of its own for the one-instance rule, so that the busy
        # address is what stops the second watch.
        other = os.path.join(self.work.tmp, "second")
        os.makedirs(other, exist_ok=True)
        env = dict(self.work.env(), TMPDIR=other)
        for address, rc, message in (("127.0.0.1:9731,9999", 2, "1 to 65535"),
                                     ("localhost:9731", 2, "IPv4 address"),
                                     ("127.0.0.1:0", 2, "1 to 65535"),
                                     (METRICS, 1,
                                      f"cannot serve metrics on {METRICS}: Address already in use"),
                                     ("10.77.0.1:9731", 1, "cannot serve metrics on 10.77.0.1:9731: "
                                      "Cannot assign requested address")):
            with self.subTest(address=address):
                res = self.work.ws.run([engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg,
                                        "watch", "--for", "0", "--metrics", address], env=env)
                self.assertEqual(res.returncode, rc, res.stderr)
                self.assertIn(message, res.stderr)
                self.assertNotIn("CivetServer", res.stderr)

    def test_5_only_metrics_answers_and_idle_connections_do_not_stall_it(self):
        host, port = METRICS.split(":")
        with self.work.ws.entered():
            idle = [socket.create_connection((host, int(port)), timeout=5) for _ in range(16)]
        try:
            # Each idle connection holds a worker until the request timeout;
            # the scrape must find a free one instead of queueing behind them.
            res = self.work.ws.run(["curl", "-s", "-i", "--max-time", "2",
                                    f"http://{METRICS}/metrics"], timeout=10)
            self.assertEqual(res.returncode, 0, res.stderr)
            head = res.stdout.split("\n\n", 1)[0]  # text mode reads CR LF as LF
            self.assertIn("\nContent-Type: text/plain; version=0.0.4\n", head)
            self.assertNotIn("exposer_", res.stdout)
        finally:
            for s in idle:
                s.close()
        for method, path, code in (("GET", "/", "404"), ("GET", "/metrics/x", "404"),
                                   ("GET", "/index.html", "404"), ("POST", "/metrics", "405"),
                                   ("HEAD", "/metrics", "200")):
            with self.subTest(method=method, path=path):
                res = self.work.ws.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                        "--max-time", "5", "-X", method,
                                        f"http://{METRICS}{path}"], timeout=10)
                self.assertEqual(res.stdout, code)


if __name__ == "__main__":
    unittest.main()
