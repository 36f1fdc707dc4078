"""corvane-cli doctor in the network lab: each cause planted on the
workstation (strict reverse-path filtering with a switch in a foreign
subnet, an nftables drop of P+1, a prerouting drop of every reply port, an
iptables-legacy drop, a down adapter, an adapter without IPv4, the base port
held by another socket or by a dual-stack IPv6 one, a define.ecf with another
protocol identifier, a damaged define.ecf, the utility's own watch holding the
ports, no root for nft) is named with its fix, the fix clears it, and a clean
lab gives no failure and no warning, also beside holders that leave the
utility's binds free; the text report shows every count the JSON one holds."""

import json
import os
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import engine_lab

FOREIGN = "172.31.0.9"
FLEET = {
    "switches": [
        {"ip": "10.9.0.10/24", "system_name": "uni"},
        {"ip": "10.9.0.11/24", "system_name": "bcast", "reply": "broadcast"},
        {"ip": "10.9.0.12/24", "system_name": "mcast", "reply": "multicast"},
        {"ip": "10.9.0.13/24", "system_name": "other-family", "family": 2},
        {"ip": f"{FOREIGN}/16", "system_name": "foreign", "reply": "broadcast"},
    ],
}


class Doctor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        cls.ws = cls.work.ws
        cls.P = cls.work.P
        for key in ("all", "default", "eth0"):
            cls.ws.sysctl(f"net.ipv4.conf.{key}.rp_filter", 0)

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def run_doctor(self, *extra, program_prefix=()):
        argv = [*program_prefix, engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg,
                "doctor", "--wait", "1.5", *extra]
        return self.ws.run(argv, timeout=60, env=self.work.env())

    def doctor(self, *extra, program_prefix=()):
        res = self.run_doctor("--json", *extra, program_prefix=program_prefix)
        self.assertTrue(res.stdout.startswith("{"), res.stdout + res.stderr)
        report = json.loads(res.stdout)
        self.assertEqual(report["exit_code"], res.returncode)
        for f in report["findings"]:
            # Every fix is a command a pasted shell reads as printed.
            parsed = subprocess.run(["sh", "-n", "-c", f["fix"]], capture_output=True, text=True)
            self.assertEqual(parsed.returncode, 0, f"{f['fix']}: {parsed.stderr}")
        return res.returncode, report

    def findings(self, report, severity):
        return [f for f in report["findings"] if f["severity"] == severity]

    def only_finding(self, report, severity, subject, text):
        hits = [f for f in report["findings"] if f["subject"] == subject and text in f["text"]]
        self.assertEqual(len(hits), 1, report["findings"])
        self.assertEqual(hits[0]["severity"], severity)
        return hits[0]

    def run_fix(self, fix):
        """Runs a fix as printed, by sh in the workstation's namespace, with a
        folder of the test's own over /etc/sysctl.d (in a mount namespace of
        its own), so that what a fix keeps for the next boot stays off the
        host. Returns what the fix wrote there."""
        sysctl_d = tempfile.mkdtemp(dir=self.work.tmp)
        script = 'mount --bind "$1" /etc/sysctl.d && exec sh -c "$2"'
        res = self.ws.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                           "sh", sysctl_d, fix], timeout=30)
        self.assertEqual(res.returncode, 0, f"{fix}: {res.stderr}")
        kept = {}
        for name in os.listdir(sysctl_d):
            with open(os.path.join(sysctl_d, name)) as f:
                kept[name] = f.read()
        return kept

    def assert_clean(self, report, rc):
        self.assertEqual(self.findings(report, "failure"), [])
        # Root is shown what an ordinary user would get from the helper's
        # file, labelled; a build folder's helper has no capabilities.
        self.assertEqual([f for f in self.findings(report, "warning")
                          if not f["text"].startswith("for non-root users: ")], [])
        self.assertEqual(rc, 0)

    def test_clean_lab_says_nothing_false_and_counts_replies_by_route(self):
        rc, report = self.doctor()
        self.assert_clean(report, rc)
        # As root, what a user would get from the helper's file (none in a
        # build folder) is shown, labelled.
        for f in self.findings(report, "warning"):
            self.assertIn(f["subject"], ("capabilities", "receive buffers"))
            self.assertNotIn("setcap", f["fix"])
        self.assertEqual([a["name"] for a in report["adapters"]], ["eth0"])
        eth0 = report["adapters"][0]
        self.assertEqual((eth0["up"], eth0["carrier"], eth0["rp_filter"]), (True, True, 0))
        self.assertEqual(eth0["ipv4"], [{"address": engine_lab.WS, "mask": "255.255.255.0",
                                         "prefix": 24}])
        self.assertEqual(report["settings"]["base_port"], self.P)
        self.assertEqual(report["firewall"]["state"], "read")
        self.assertEqual({p["verdict"] for p in report["firewall"]["ports"]}, {"accepted"})
        self.assertEqual(report["ports_held"], [])
        disc = report["discovery"]
        self.assertTrue(disc["ran"])
        [counts] = disc["adapters"]
        self.assertEqual(counts["adapter"], "eth0")
        # uni answers by unicast, bcast and foreign by broadcast, mcast to the group.
        self.assertGreaterEqual(counts["replies"]["unicast"], 1)
        self.assertGreaterEqual(counts["replies"]["broadcast"], 2)
        self.assertGreaterEqual(counts["replies"]["multicast"], 1)
        self.assertGreaterEqual(counts["dropped"]["product_filter"], 1)
        self.assertEqual(counts["foreign_subnet"], [FOREIGN])
        note = self.only_finding(report, "info", "eth0", f"switch {FOREIGN} answered from outside")
        self.assertEqual(note["fix"], "")

    def test_text_shows_every_count_the_json_holds(self):
        rc, report = self.doctor()
        res = self.run_doctor()
        self.assertEqual(res.returncode, rc, res.stderr)
        lines = res.stdout.splitlines()
        self.assertEqual([line for line in lines if not line.startswith(" ")],
                         ["Adapters", "Settings", "Firewall", "Ports", "Discovery", "Findings"])
        [counts] = [line for line in lines if line.startswith("  eth0: replies ")]
        disc = report["discovery"]["adapters"][0]
        for name in [*disc["replies"], *disc["dropped"]]:
            self.assertRegex(counts, rf"[ ,]{name} \d+", counts)

    def test_strict_rp_filter_drops_the_foreign_switch_until_fixed(self):
        self.ws.sysctl("net.ipv4.conf.all.rp_filter", 1)
        try:
            rc, report = self.doctor()
            self.assertEqual(rc, 1)
            f = self.only_finding(report, "failure", "eth0",
                                  "strict reverse-path filtering (rp_filter 1) drops the broadcast "
                                  "replies of switches outside 10.9.0.0/24")
            # eth0's own value is 0 already: only "all" changes, and for good.
            self.assertEqual(f["fix"], "sysctl -w net.ipv4.conf.all.rp_filter=0 && printf '%s\\n' "
                                       "net.ipv4.conf.all.rp_filter=0 >> "
                                       "/etc/sysctl.d/60-corvane.conf")
            self.assertEqual(report["discovery"]["adapters"][0]["foreign_subnet"], [])
            self.assertEqual(self.run_fix(f["fix"]),
                             {"60-corvane.conf": "net.ipv4.conf.all.rp_filter=0\n"})
            rc, report = self.doctor()
            self.assert_clean(report, rc)
            self.assertEqual(report["discovery"]["adapters"][0]["foreign_subnet"], [FOREIGN])
        finally:
            self.ws.sysctl("net.ipv4.conf.all.rp_filter", 0)

    def test_nft_drop_of_the_unicast_port_until_fixed(self):
        rules = (f"table inet cvtest {{\n chain input {{\n type filter hook input priority 0;\n"
                 f" udp dport {self.P + 1} drop\n }}\n}}\n")
        self.assertEqual(self.ws.run(["nft", "-f", "-"], input=rules).returncode, 0)
        try:
            rc, report = self.doctor()
            self.assertEqual(rc, 1)
            f = self.only_finding(report, "failure", "firewall", f"drops UDP port {self.P + 1} "
                                  "on eth0 (chain inet cvtest input rule handle")
            self.assertEqual(f["fix"], f"nft insert rule inet cvtest input iifname eth0 udp dport "
                                       f"{self.P + 1} accept")
            verdicts = {(p["port"], p["direction"]): p["verdict"]
                        for p in report["firewall"]["ports"]}
            self.assertEqual(verdicts, {(self.P, "in"): "accepted", (self.P + 1, "in"): "dropped",
                                        (self.P + 6, "in"): "accepted", (64517, "in"): "accepted",
                                        (self.P + 2, "out"): "accepted"})
            self.run_fix(f["fix"])
            rc, report = self.doctor()
            self.assert_clean(report, rc)
        finally:
            self.ws.run(["nft", "delete", "table", "inet", "cvtest"])

    def test_down_adapter_and_adapter_without_ipv4_are_warnings(self):
        lab = self.work.lab
        down = self.ws.add_adapter(lab.add_lan("lan1"), ["10.8.0.1/24"], name="eth1")
        bare = self.ws.add_adapter(lab.add_lan("lan2"), [], name="eth2")
        down.set_up(False)
        try:
            rc, report = self.doctor()
            self.assertEqual(rc, 0)
            f = self.only_finding(report, "warning", "eth1", "administratively down")
            self.assertEqual(f["fix"], "ip link set dev eth1 up")
            g = self.only_finding(report, "warning", "eth2", "no IPv4 address")
            self.assertEqual(g["fix"], "ip address add ADDRESS/PREFIX dev eth2")
            self.assertEqual(self.findings(report, "failure"), [])
            self.run_fix(f["fix"])
            rc, report = self.doctor()
            self.assertEqual([x["subject"] for x in self.findings(report, "warning")
                              if not x["text"].startswith("for non-root users: ")], ["eth2"])
        finally:
            self.ws.ip("link", "del", "eth1", check=False)
            self.ws.ip("link", "del", "eth2", check=False)
            self.ws.adapters[:] = [a for a in self.ws.adapters if a not in (down, bare)]

    def test_base_port_held_by_another_socket(self):
        holder = self.spawn_holder("s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                   f"s.bind(('0.0.0.0', {self.P}))")
        rc, report = self.doctor()
        self.assertEqual(rc, 1)
        f = self.only_finding(report, "failure", "ports", f"UDP port {self.P} is held by")
        self.assertIn(f"(PID {holder.pid})", f["text"])
        self.assertIn(f"kill {holder.pid}", f["fix"])
        self.assertEqual(report["ports_held"][0]["pid"], holder.pid)
        self.assertFalse(report["discovery"]["ran"])
        holder.kill()
        holder.wait(10)
        rc, report = self.doctor()
        self.assert_clean(report, rc)

    def test_prerouting_drop_of_every_reply_port_silences_the_discovery(self):
        ports = f"{self.P}, {self.P + 1}, {self.P + 6}"
        rules = (f"table ip cvpre {{\n chain pre {{\n type filter hook prerouting priority -300;\n"
                 f" udp dport {{ {ports} }} drop\n }}\n}}\n")
        self.assertEqual(self.ws.run(["nft", "-f", "-"], input=rules).returncode, 0)
        try:
            rc, report = self.doctor()
            self.assertEqual(rc, 1)
            silence = self.only_finding(report, "failure", "discovery",
                                        "no switch answered the discovery")
            self.assertIn(f"most likely cause: firewall: drops UDP port {self.P} on eth0 "
                          "(chain ip cvpre pre rule handle", silence["text"])
            fixes = [f["fix"] for f in self.findings(report, "failure")
                     if f["subject"] == "firewall"]
            self.assertEqual(len(fixes), 3, report["findings"])
            for fix in fixes:
                self.run_fix(fix)
            rc, report = self.doctor()
            self.assert_clean(report, rc)
        finally:
            self.ws.run(["nft", "delete", "table", "ip", "cvpre"])

    def test_tftp_without_helper_until_fixed(self):
        rules = (f"table inet cvtftp {{\n chain input {{\n type filter hook input priority 0;"
                 f" policy drop;\n udp dport {{ {self.P}, {self.P + 1}, {self.P + 6} }} accept\n"
                 " }\n}\n")
        self.assertEqual(self.ws.run(["nft", "-f", "-"], input=rules).returncode, 0)
        try:
            rc, report = self.doctor()
            f = self.only_finding(report, "warning", "firewall", "TFTP write requests to port 69 "
                                  "get no conntrack helper")
            self.assertIn("conntrack -D -p udp --dport 69", f["fix"])
            self.assertEqual(rc, 0)
            self.run_fix(f["fix"])
            rc, report = self.doctor()
            self.assert_clean(report, rc)
            self.only_finding(report, "info", "firewall", "TFTP write requests to port 69 get the "
                              "conntrack helper")
        finally:
            self.ws.run(["nft", "delete", "table", "inet", "cvtftp"])
            self.ws.run(["nft", "delete", "table", "inet", "corvane"])

    @unittest.skipUnless(shutil.which("iptables-legacy"), "iptables is not installed")
    def test_iptables_legacy_drop(self):
        rule = ["-p", "udp", "--dport", str(self.P + 1), "-j", "DROP"]
        self.assertEqual(self.ws.run(["iptables-legacy", "-I", "INPUT", *rule]).returncode, 0)
        try:
            rc, report = self.doctor()
            self.assertEqual(rc, 1)
            f = self.only_finding(report, "failure", "firewall",
                                  f"iptables-legacy drops UDP port {self.P + 1} on eth0 "
                                  "(table filter, chain INPUT rule 1)")
            self.assertEqual(report["firewall"]["legacy"]["state"], "read")
            self.run_fix(f["fix"])
            rc, report = self.doctor()
            self.assert_clean(report, rc)
            self.assertEqual(f["fix"], "iptables-legacy -t filter -I INPUT -i eth0 -p udp --dport "
                                       f"{self.P + 1} -j ACCEPT")
        finally:
            self.ws.run(["iptables-legacy", "-D", "INPUT", *rule])
            self.ws.run(["iptables-legacy", "-D", "INPUT", "-i", "eth0", "-p", "udp", "--dport",
                         str(self.P + 1), "-j", "ACCEPT"])

    def spawn_holder(self, code):
        """A Python holder without capabilities (corvane-cli drops its own at
        start, and the kernel shows the descriptors of a process that holds
        some only to one that holds them too); code ends by printing bound."""
        holder = self.ws.spawn(["setpriv", "--inh-caps=-all", "--bounding-set=-all", "--",
                                sys.executable, "-c", "import socket, time\n" + code +
                                "\nprint('bound', flush=True); time.sleep(120)"],
                               stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait, 10)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), "bound")
        return holder

    def test_dual_stack_ipv6_holder_blocks_the_base_port(self):
        holder = self.spawn_holder(
            "s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)\n"
            "s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)\n"
            f"s.bind(('::', {self.P}))")
        rc, report = self.doctor()
        self.assertEqual(rc, 1)
        f = self.only_finding(report, "failure", "ports",
                              f"UDP port {self.P} is held by ")
        self.assertIn(f"(PID {holder.pid}) on ::: the utility cannot open its sockets", f["text"])
        self.assertEqual(f["fix"], f"kill {holder.pid}")
        self.assertEqual([h["address"] for h in report["ports_held"]], ["::"])
        self.assertFalse(report["discovery"]["ran"])
        self.only_finding(report, "failure", "discovery", "the discovery could not start")

    def test_holders_that_leave_the_binds_free_are_no_failure(self):
        holder = self.spawn_holder(
            "a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "a.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
            f"a.bind(('0.0.0.0', {self.P}))\n"
            "b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            f"b.bind(('127.0.0.1', {self.P + 1}))")
        rc, report = self.doctor()
        self.assert_clean(report, rc)
        held = {(h["port"], h["address"]) for h in report["ports_held"]}
        self.assertEqual(held, {(self.P, "0.0.0.0"), (self.P + 1, "127.0.0.1")})
        self.only_finding(report, "info", "ports", f"UDP port {self.P + 1} is also bound by")
        self.assertTrue(report["discovery"]["ran"])
        [counts] = report["discovery"]["adapters"]
        self.assertGreaterEqual(counts["replies"]["unicast"], 1)
        self.assertGreaterEqual(counts["replies"]["broadcast"], 2)
        self.assertGreaterEqual(counts["replies"]["multicast"], 1)

    def test_define_ecf_with_another_protocol_identifier(self):
        path = os.path.join(self.work.cfg, "define.ecf")
        ecf = engine_lab.program("corvane-ecf")
        text = subprocess.run([ecf, "decode", path], capture_output=True, text=True,
                              check=True).stdout
        ours = f"{self.work.protocol_id:08x}"
        subprocess.run([ecf, "encode", "-", path], input=text.replace(ours, "0badcafe"),
                       text=True, check=True)
        rc, report = self.doctor()
        self.assertEqual(rc, 1)
        w = self.only_finding(report, "warning", "define.ecf",
                              f"its protocol identifier 0badcafe is not the packaged {ours}")
        self.assertTrue(w["fix"].startswith("cp "), w["fix"])
        self.only_finding(report, "failure", "discovery", "no switch answered the discovery; "
                          "most likely cause: define.ecf: its protocol identifier 0badcafe")
        self.run_fix(w["fix"])
        rc, report = self.doctor()
        self.assert_clean(report, rc)

    def test_corvane_ecf_refuses_a_base_port_whose_ports_wrap(self):
        ecf = engine_lab.program("corvane-ecf")
        text = subprocess.run([ecf, "decode", os.path.join(self.work.cfg, "define.ecf")],
                              capture_output=True, text=True, check=True).stdout
        out = os.path.join(self.work.tmp, "wrapped.ecf")
        res = subprocess.run([ecf, "encode", "-", out], capture_output=True, text=True,
                             input=text.replace(f"base_port={self.P:04x}", "base_port=fffa"))
        self.assertEqual(res.returncode, 1)
        self.assertEqual(res.stderr, "corvane-ecf: -: line 2: base port fffa (65530) is so high "
                                     "that P+7 wraps past 65535; the highest base port is fff8 "
                                     "(65528); nothing written\n")
        self.assertFalse(os.path.exists(out))

    def test_a_switch_answering_with_another_protocol_identifier(self):
        # A host of its own on the LAN that answers every request in another
        # protocol family.
        host = self.work.lab.add_host("alien")
        host.add_adapter(self.work.lan, ["10.9.0.50/24"])
        code = ("import socket, sys\nsys.path.insert(0, sys.argv[1])\nimport wire\n"
                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                f"s.bind(('0.0.0.0', {self.P + 2}))\n"
                "while True:\n"
                "    data, peer = s.recvfrom(1500)\n"
                "    s.sendto(wire.Header(wire.DISCOVERY_REPLY, 0x0badcafe, product_family=1,"
                " switch_mac=wire.mac_bytes('02:00:0a:09:00:50'), interface_version=2).pack(),"
                " peer)\n")
        alien = host.spawn([sys.executable, "-c", code, os.path.dirname(engine_lab.lab.__file__)])
        self.addCleanup(alien.wait, 10)
        self.addCleanup(alien.kill)
        time.sleep(0.3)  # bound before the discovery
        rc, report = self.doctor()
        w = self.only_finding(report, "warning", "define.ecf", "replies from 10.9.0.50 carry "
                              f"protocol identifier 0badcafe, define.ecf has "
                              f"{self.work.protocol_id:08x}: the utility drops them")
        self.assertEqual(w["fix"], "")
        self.assertEqual(self.findings(report, "failure"), [])
        self.assertEqual(rc, 0)
        others = {s["sender"]: s["protocol_id"] for s in report["discovery"]["other_protocol"]}
        self.assertEqual(others, {"10.9.0.50": "0badcafe"})

    def test_damaged_define_ecf(self):
        path = os.path.join(self.work.cfg, "define.ecf")
        backup = path + ".good"
        shutil.copy(path, backup)
        try:
            with open(path, "r+b") as f:
                data = bytearray(f.read())
                data[-1] ^= 0x01
                f.seek(0)
                f.write(data)
            rc, report = self.doctor()
            self.assertEqual(rc, 1)
            f = self.only_finding(report, "failure", "define.ecf", "checksum error")
            self.assertFalse(report["settings"]["intact"])
            self.assertEqual(report["discovery"]["skipped"], "define.ecf gives no base port")
            # The packaged define.ecf, copied over the damaged one.
            self.assertRegex(f["fix"], r"^cp \S+/define\.ecf \S+/cfg/define\.ecf$")
            self.run_fix(f["fix"])
            rc, report = self.doctor()
            self.assert_clean(report, rc)
        finally:
            shutil.move(backup, path)

    def wait_until_bound(self, proc, port, timeout=10):
        """Until proc holds port in the workstation's namespace: a doctor run
        while it is still starting would try the same binds, and the one that
        loses the race ends."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                self.fail(f"ended with {proc.returncode} before binding: {proc.stderr.read()}")
            if self.ws.run(["ss", "-Huln", f"sport = :{port}"]).stdout.strip():
                return
            time.sleep(0.05)
        self.fail(f"port {port} not bound within {timeout} s")

    def test_the_utility_holding_the_ports_skips_the_discovery(self):
        watch = self.work.spawn_cli(["watch"])
        try:
            for port in (self.P, self.P + 1, self.P + 6):
                self.wait_until_bound(watch, port)
            for _ in range(100):
                rc, report = self.doctor()
                if report["ports_held"]:
                    break
            self.assertEqual(rc, 0)
            self.assertEqual({h["pid"] for h in report["ports_held"]}, {watch.pid})
            self.assertTrue(all(h["utility"] for h in report["ports_held"]))
            self.only_finding(report, "info", "ports",
                              f"Corvane Utility holds the ports (corvane-cli (PID {watch.pid}))")
            self.assertEqual(report["discovery"]["skipped"],
                             f"Corvane Utility holds the ports (PID {watch.pid})")
        finally:
            watch.terminate()
            watch.wait(15)

    def test_without_root_nft_needs_root(self):
        # An ordinary user's PATH without the sbin folders: nft is still found there.
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                  "env", "PATH=/usr/bin:/bin"]
        os.chmod(self.work.tmp, 0o755)
        rc, report = self.doctor(program_prefix=nobody)
        self.only_finding(report, "warning", "firewall",
                          "could not read the firewall rules: needs root")
        self.assertFalse(report["capabilities"]["net_raw"])
        caps = [f for f in report["findings"] if f["subject"] == "capabilities"]
        self.assertEqual(len(caps), 2, report["findings"])
        for f in caps:
            self.assertNotIn("setcap", f["fix"])
            self.assertFalse(f["text"].startswith("for non-root users"))
        # The folder is root's: the utility cannot start there, and a
        # discovery that could not start is no clean bill of health.
        f = self.only_finding(report, "failure", "discovery", "the discovery could not start")
        self.assertIn("most likely cause: corvane-cli: its own message above", f["text"])
        self.assertEqual(rc, 1)

    def test_nft_outside_the_path_is_found(self):
        rc, report = self.doctor(program_prefix=["env", "PATH=/nonexistent"])
        self.assertEqual(report["firewall"]["state"], "read")
        self.assert_clean(report, rc)


if __name__ == "__main__":
    unittest.main()
