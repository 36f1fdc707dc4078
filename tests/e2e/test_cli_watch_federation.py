"""Monitoring two sites: each site's LAN has its switches (the simulator), a
workstation running `corvane-cli watch --metrics` with a configuration and
runtime folder of its own, and a Prometheus beside it that scrapes the watch
and evaluates the shipped site rules, with its own external label site="a"
or "b". A global Prometheus on a third host federates the site totals and
the per-switch up from both and evaluates the shipped global rules. A switch
silenced at site b fires the global CorvaneSwitchDown alert with site="b"
and the switch's MAC, and nothing fires for site a.

The rules are the shipped ones with their `for` and `keep_firing_for`
shortened to 5 s (promtool test rules proves the shipped 2 m), and every
Prometheus scrapes and evaluates once a second; each runs with its own
configuration and storage, inside the lab, and ends with the lab."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

import engine_lab
import fleet as fleetlib
import lab

HERE = os.path.dirname(os.path.abspath(__file__))
MONITORING = os.path.join(HERE, "..", "..", "packaging", "monitoring")
PERIOD_MS = 300
METRICS = "127.0.0.1:9731"
PROMETHEUS_PORT = 9090
WAN = {"a": "10.99.0.1", "b": "10.99.0.2", "global": "10.99.0.10"}
SUBNET = {"a": "10.9.0", "b": "10.9.1"}


def quick_rules(name, folder):
    """A copy of a shipped rule file with 5 s in place of its 2 m waits."""
    with open(os.path.join(MONITORING, name)) as f:
        text = f.read()
    quick = text.replace("for: 2m", "for: 5s")
    assert quick != text, f"{name} has no 'for: 2m' to shorten"
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(quick)
    return path


def start_prometheus(host, folder, config, address):
    """A Prometheus of the test in host's namespace; teardown ends it by PID."""
    os.makedirs(os.path.join(folder, "data"))
    path = os.path.join(folder, "prometheus.yml")
    with open(path, "w") as f:
        f.write(config)
    log = open(os.path.join(folder, "log"), "w")
    proc = host.spawn(["prometheus", f"--config.file={path}",
                       f"--storage.tsdb.path={folder}/data", f"--web.listen-address={address}",
                       "--log.level=warn"], stdout=subprocess.DEVNULL, stderr=log)
    log.close()
    return proc


class Site:
    """One site: a LAN with a simulated switch pair and a watching workstation
    that is also on the WAN, with its Prometheus there."""

    def __init__(self, L, wan, name, tmp):
        subnet = SUBNET[name]
        self.name = name
        self.ws_ip = f"{subnet}.1"
        self.ips = (f"{subnet}.10", f"{subnet}.11")
        fleet = {"defaults": {"trap": self.ws_ip},
                 "switches": [{"ip": f"{ip}/24", "system_name": f"{name}-{i}"}
                              for i, ip in enumerate(self.ips)]}
        lan = L.add_lan(f"lan{name}")
        self.ws = L.add_host(f"ws{name}")
        self.ws.add_adapter(lan, [f"{self.ws_ip}/24"])
        self.ws.add_adapter(wan, [f"{WAN[name]}/24"])
        sw = L.add_host(f"sw{name}")
        sw.add_adapter(lan, fleetlib.addresses(fleet))
        self.sim = fleetlib.SwitchSim.start(sw, fleet)
        self.tmp = os.path.join(tmp, name)
        self.cfg = os.path.join(self.tmp, "cfg")
        self.runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.cfg)
        os.makedirs(self.runtime, mode=0o700)
        shutil.copy(os.path.join(fleetlib.program_dir(), "cfg", "define.ecf"), self.cfg)
        protocol_id = int(self.sim.ready["protocol_id"], 16)
        states = {s["ip"]: s for s in self.sim.command("state")["switches"]}
        self.mac = {ip: states[ip]["mac"].replace(":", "") for ip in self.ips}
        with open(os.path.join(self.cfg, "monitor.cfg"), "wb") as f:
            f.write(b"".join(engine_lab.monitor_record(ip, self.mac[ip], protocol_id)
                             for ip in self.ips))

    def start(self):
        env = dict(os.environ, TMPDIR=self.tmp, XDG_RUNTIME_DIR=self.runtime)
        with open(os.path.join(self.tmp, "watch.log"), "w") as log:
            self.watch = self.ws.spawn([engine_lab.program(engine_lab.CLI), "--cfg", self.cfg,
                                        "watch", "--period-ms", str(PERIOD_MS),
                                        "--metrics", METRICS],
                                       env=env, stdout=subprocess.DEVNULL, stderr=log)
        folder = os.path.join(self.tmp, "prometheus")
        os.makedirs(folder)
        rules = quick_rules("corvane-site.rules.yml", folder)
        self.prometheus = start_prometheus(self.ws, folder, f"""
global:
  scrape_interval: 1s
  scrape_timeout: 900ms
  evaluation_interval: 1s
  external_labels:
    site: {self.name}
rule_files: ['{rules}']
scrape_configs:
  - job_name: corvane
    static_configs:
      - targets: ['{METRICS}']
""", f"{WAN[self.name]}:{PROMETHEUS_PORT}")


@unittest.skipUnless(shutil.which("prometheus"), "Debian's prometheus package is not installed")
class Federation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        lab.require_root()
        cls.lab = lab.Lab()
        cls.tmp = tempfile.mkdtemp(prefix=f"{cls.lab.prefix}fed-")
        try:
            cls._start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _start(cls):
        wan = cls.lab.add_lan("wan")
        cls.sites = {name: Site(cls.lab, wan, name, cls.tmp) for name in ("a", "b")}
        cls.central = cls.lab.add_host("global")
        cls.central.add_adapter(wan, [f"{WAN['global']}/24"])
        for site in cls.sites.values():
            site.start()
        folder = os.path.join(cls.tmp, "global")
        os.makedirs(folder)
        rules = quick_rules("corvane-global.rules.yml", folder)
        targets = ", ".join(f"'{WAN[n]}:{PROMETHEUS_PORT}'" for n in cls.sites)
        cls.prometheus = start_prometheus(cls.central, folder, f"""
global:
  scrape_interval: 1s
  scrape_timeout: 900ms
  evaluation_interval: 1s
rule_files: ['{rules}']
scrape_configs:
  - job_name: corvane-sites
    honor_labels: true
    metrics_path: /federate
    params:
      'match[]': ['{{__name__=~"job:corvane_.*"}}', 'corvane_switch_up']
    static_configs:
      - targets: [{targets}]
""", f"{WAN['global']}:{PROMETHEUS_PORT}")

    @classmethod
    def tearDownClass(cls):
        procs = [getattr(cls, "prometheus", None)]
        for site in getattr(cls, "sites", {}).values():
            procs += [getattr(site, "prometheus", None), getattr(site, "watch", None)]
        for proc in procs:
            if proc and proc.poll() is None:
                proc.terminate()
                proc.wait(15)
        for site in getattr(cls, "sites", {}).values():
            site.sim.stop()
        cls.lab.teardown()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def api(self, path):
        url = f"http://{WAN['global']}:{PROMETHEUS_PORT}/api/v1/{path}"
        res = self.central.run(["curl", "-sf", "--max-time", "2", url], timeout=10)
        return json.loads(res.stdout)["data"] if res.returncode == 0 else None

    def query(self, expr):
        """The instant vector of expr on the global Prometheus as {(site, mac): value}."""
        data = self.api("query?query=" + urllib.parse.quote(expr))
        return {(r["metric"].get("site"), r["metric"].get("mac")): float(r["value"][1])
                for r in (data or {"result": []})["result"]}

    def wait_for(self, what, probe, timeout):
        deadline = time.monotonic() + timeout
        got = None
        while time.monotonic() < deadline:
            got = probe()
            if got:
                return got
            time.sleep(0.5)
        self.fail(f"{what}: last saw {got!r}")

    def firing(self):
        data = self.api("alerts") or {"alerts": []}
        return [a["labels"] for a in data["alerts"] if a["state"] == "firing"]

    def test_switch_silenced_at_site_b_fires_the_global_alert_with_its_site_and_mac(self):
        a, b = self.sites["a"], self.sites["b"]
        every = {(s.name, s.mac[ip]) for s in (a, b) for ip in s.ips}
        self.wait_for("every switch of both sites up on the global Prometheus",
                      lambda: self.query("corvane_switch_up == 1").keys() == every, 40)
        self.wait_for("the site totals of both sites", lambda: self.query(
            "job:corvane_switches:count") == {("a", None): 2, ("b", None): 2}, 20)
        self.assertEqual(self.firing(), [])

        silent = b.ips[1]
        b.sim.silent(silent, True)
        alerts = self.wait_for("CorvaneSwitchDown firing on the global Prometheus",
                               lambda: [l for l in self.firing()
                                        if l["alertname"] == "CorvaneSwitchDown"], 30)
        self.assertEqual([(l["site"], l.get("mac"), l["instance"]) for l in alerts],
                         [("b", b.mac[silent], METRICS)])
        self.wait_for("site b's total of switches down", lambda: self.query(
            "job:corvane_switches_down:sum") == {("a", None): 0, ("b", None): 1}, 10)
        self.assertEqual(self.query("corvane_switch_up == 0").keys(), {("b", b.mac[silent])})


if __name__ == "__main__":
    unittest.main()
