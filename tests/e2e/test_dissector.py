"""The Wireshark dissector in tools/dissector: its name tables against the
utility's own, crafted datagrams, and a discovery, a set request and a trap
captured in the lab and read back with tshark."""

import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import fleet as fleetlib
import lab
import wire

SOURCE = os.environ.get("CORVANE_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(SOURCE, "tools", "dissector", "corvane.lua")
PID = 0x4356414E
BASE = 48710
WS = "10.9.0.1"


def tshark(pcap, *args, base_port=BASE):
    argv = ["tshark", "-n", "-r", pcap, "-X", f"lua_script:{SCRIPT}", "-o", f"corvane.base_port:{base_port}",
            *args]
    res = subprocess.run(argv, capture_output=True, text=True, check=True)
    if "Lua Error" in res.stdout or "Lua Error" in res.stderr:
        raise AssertionError(res.stdout + res.stderr)
    return res.stdout


def fields(pcap, display_filter, *names, base_port=BASE):
    args = ["-T", "fields", "-E", "separator=\t", "-E", "occurrence=a", "-E", "aggregator=|"]
    if display_filter:
        args += ["-Y", display_filter]
    for n in names:
        args += ["-e", n]
    out = tshark(pcap, *args, base_port=base_port)
    return [tuple(line.split("\t")) for line in out.splitlines()]


def write_pcap(path, frames):
    """frames: (src, dst, sport, dport, payload); raw IPv4 link type."""
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 101))
        for i, (src, dst, sport, dport, payload) in enumerate(frames):
            udp = struct.pack(">HHHH", sport, dport, 8 + len(payload), 0) + payload
            ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                             socket.inet_aton(src), socket.inet_aton(dst)) + udp
            f.write(struct.pack("<IIII", i, 0, len(ip), len(ip)) + ip)


def cpp_commands():
    """The command codes as the utility's codec declares them."""
    with open(os.path.join(SOURCE, "src", "protocol", "codec.h")) as f:
        block = re.search(r"namespace cmd {(.*?)}", f.read(), re.S).group(1)
    return {int(m) for m in re.findall(r"\w+ = (\d+);", block)}


def lua_tlv_types():
    """The TLV types the script's own table lists. Which types it lists is
    checked against the utility's switch-field table by the unit test
    SwitchFields.DissectorNamesWhatTheTableSays."""
    with open(SCRIPT) as f:
        block = re.search(r"local tlv_types = {(.*?)\n}", f.read(), re.S).group(1)
    return {int(m) for m in re.findall(r"{(\d+), \"", block)}


# The TLVs whose values are passwords or keys: shown by their length only.
SECRET_TLVS = (wire.NEW_PASSWORD, wire.PASSWORD, wire.SYSTEM_KEY)


class Offline(unittest.TestCase):
    """Crafted datagrams; needs no lab."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="corvane-dissector-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def pcap(self, *payloads, dport=BASE + 2, sport=BASE + 1):
        path = os.path.join(self.dir, f"{self.id().rsplit('.', 1)[-1]}.pcap")
        write_pcap(path, [(WS, "10.9.0.10", sport, dport, p) for p in payloads])
        return path

    def test_name_tables_match_the_utility(self):
        # A personal plugin folder is the one way -G sees a Lua dissector.
        home = os.path.join(self.dir, "home")
        plugins = os.path.join(home, ".local", "lib", "wireshark", "plugins")
        os.makedirs(plugins, exist_ok=True)
        shutil.copy(SCRIPT, plugins)
        res = subprocess.run(["tshark", "-G", "values"], capture_output=True, text=True,
                             env={**os.environ, "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")})
        values = {}
        for line in res.stdout.splitlines():
            parts = line.split("\t")
            if len(parts) == 4 and parts[0] == "V" and parts[1].startswith("corvane."):
                values.setdefault(parts[1], {})[int(parts[2], 0)] = parts[3]
        # Every command the utility knows has a name in the dissector, and no
        # other; every TLV type the script lists is registered as tshark loads it.
        self.assertEqual(set(values.get("corvane.command", {})), cpp_commands())
        self.assertEqual(set(values.get("corvane.tlv.type", {})), lua_tlv_types())
        self.assertTrue(all(values["corvane.command"].values()))

    def test_secrets_show_their_length_only(self):
        secret_types = sorted(SECRET_TLVS)
        body = b"".join(wire.tlv_str(t, f"zz{t}secretzz") for t in secret_types) + wire.tlv_str(wire.SYSTEM_KEY, "")
        path = self.pcap(wire.request(wire.SET_MONITORED, PID, body, sequence=7))
        text = tshark(path, "-V")
        for t in secret_types:
            with self.subTest(type=t):
                self.assertNotIn(f"zz{t}secretzz", text)
                self.assertRegex(text, rf"\({t}\): {len(f'zz{t}secretzz')} bytes")
        rows = fields(path, None, "corvane.tlv.password_length", "corvane.tlv.new_password_length",
                      "corvane.tlv.system_key_length", "corvane.sequence")
        self.assertEqual(rows, [("11", "11", "12|0", "7")])

    def test_values_by_kind(self):
        caps = struct.pack(">4I", 0x20000000, 1, 2, 3)
        utf8 = (wire.tlv_str(wire.SYSTEM_NAME, "Büro".encode()) + wire.tlv_str(wire.LOCATION, "Straße".encode())
                + wire.tlv(wire.CAPABILITIES, caps))
        ansi = wire.tlv_str(wire.SYSTEM_NAME, "Büro".encode("cp1252"))
        numbers = (struct.pack(">HH", wire.DHCP, 5) + b"\x01" + wire.tlv_u16(wire.DHCP, 1)
                   + wire.tlv_u16(wire.GROUP_INTERVAL, 120) + wire.tlv_u32(wire.GROUP_INTERVAL, 70000)
                   + wire.tlv_addr(wire.GATEWAY, "10.9.0.254") + wire.tlv(wire.TYPE21, b"\xab\xcd")
                   + wire.tlv_str(wire.FIRMWARE, "2.10.05") + wire.tlv(200, b"\x01\x02"))
        path = self.pcap(*(wire.request(wire.DISCOVERY_REPLY, PID, b, interface_version=v)
                           for b, v in ((utf8, 2), (ansi, 2), (numbers, 1))), dport=BASE + 1)
        rows = fields(path, None, "corvane.tlv.system_name", "corvane.tlv.location", "corvane.tlv.capability",
                      "corvane.tlv.dhcp_state", "corvane.tlv.group_interval", "corvane.tlv.gateway",
                      "corvane.tlv.type21_value", "corvane.tlv.firmware_version", "corvane.tlv.type",
                      "corvane.interface_version")
        self.assertEqual(rows[0][:3], ("Büro", "Straße", "0x20000000|0x00000001|0x00000002|0x00000003"))
        # Without capability bit 29 names are code-page text.
        self.assertEqual(rows[1][0], "Büro")
        self.assertEqual(rows[2][3:], ("1|1", "120|70000", "10.9.0.254", "abcd", "2.10.05",
                                       "10|10|22|22|6|21|11|200", "1"))

    def test_header_result_and_trap_body(self):
        trap = wire.request(wire.TRAP, PID, socket.inet_aton("10.9.0.10") + b"Port 3 link up\0junk")
        refused = wire.request(wire.SET_MONITORED_REPLY, PID, sequence=4, result=0x0040 | wire.RESULT_PASSWORD,
                               switch_mac=bytes.fromhex("0200000a090a"), product_family=1)
        foreign = wire.request(wire.DISCOVERY, 0x11223344)
        path = self.pcap(trap, refused, foreign, dport=BASE + 1)
        rows = fields(path, None, "corvane.command", "corvane.result_code", "corvane.switch_mac",
                      "corvane.family", "corvane.trap.address", "corvane.trap.event", "_ws.col.Info",
                      "_ws.expert.message")
        self.assertEqual(rows[0][:7], ("9", "0", "00:00:00:00:00:00", "0", "10.9.0.10", "Port 3 link up",
                                       "trap, seq 0"))
        self.assertEqual(rows[1][:7], ("8", str(wire.RESULT_PASSWORD), "02:00:00:0a:09:0a", "1", "", "",
                                       "set reply (unicast), password error, seq 4"))
        self.assertIn("Protocol identifier differs", rows[2][7])

    def test_broken_datagrams_are_marked_not_crashed(self):
        cases = [
            (b"\x00\x02short", "Datagram shorter than the 40-byte header"),
            (wire.request(wire.POLL_REPLY, PID, struct.pack(">HH", 1, 2)), "TLV length below 4"),
            (wire.request(wire.POLL_REPLY, PID, struct.pack(">HH", 1, 40) + b"abc"), "TLV length below 4"),
            (wire.request(wire.POLL_REPLY, PID, wire.tlv_str(1, "x") + b"\x00"), "TLV length below 4"),
            (wire.request(wire.POLL_REPLY, PID, struct.pack(">HH", 4, 4) + wire.tlv_str(1, "after")),
             "differs from the type's fixed size"),
            (wire.request(wire.TRAP, PID, b"\x0a\x09"), "Datagram shorter"),
        ]
        path = self.pcap(*(c for c, _ in cases), dport=BASE + 1)
        rows = fields(path, None, "_ws.expert.message")
        self.assertEqual(len(rows), len(cases))
        for (data, message), (got,) in zip(cases, rows):
            with self.subTest(data=data.hex()):
                self.assertIn(message, got)

    def test_ports_follow_the_base_port(self):
        path = self.pcap(wire.request(wire.DISCOVERY, PID), dport=5002, sport=40000)
        self.assertEqual(fields(path, "corvane", "corvane.command", base_port=BASE), [])
        self.assertEqual(fields(path, "corvane", "corvane.command", base_port=5000), [("1",)])
        # P + 6 wraps at 16 bits.
        path = self.pcap(wire.request(wire.DISCOVERY, PID), dport=2, sport=40000)
        self.assertEqual(fields(path, "corvane", "corvane.command", base_port=65532), [("1",)])


FLEET = {
    "defaults": {"password": "Pw-4711", "trap": WS, "gateway": "10.9.0.254", "firmware": "2.10.05"},
    "switches": [
        {"ip": "10.9.0.10/24", "system_name": "core-1", "location": "rack A", "group_interval": 120},
        {"ip": "10.9.0.11/24", "product": "CS-1105", "interface_version": 1, "dhcp": 1},
        {"ip": "10.9.0.12/24", "product": "CS-4428GX", "interface_version": 4, "answer": 12,
         "reply": "broadcast"},
        {"ip": "10.9.0.13/24", "system_name": "Büro-Nord", "location": "Straße 5", "reply": "multicast",
         "capabilities": [0x2FE003FF, 1, 2, 3]},
    ],
}


class Captured(unittest.TestCase):
    """Traffic of the lab's simulator, captured on the workstation's adapter."""

    @classmethod
    def setUpClass(cls):
        cls.lab = lab.Lab()
        lan = cls.lab.add_lan()
        cls.ws = cls.lab.add_host("ws")
        cls.ws.add_adapter(lan, [f"{WS}/24"], name="eth0")
        sw = cls.lab.add_host("sw")
        sw.add_adapter(lan, fleetlib.addresses(FLEET))
        cls.sim = fleetlib.SwitchSim.start(sw, FLEET)
        cls.P = cls.sim.ready["base_port"]
        cls.pid = int(cls.sim.ready["protocol_id"], 16)
        # The set request below renames one switch; the replies show the fleet as it was.
        cls.fleet_state = {ip: cls.sim.state(ip) for ip in fleetlib.expanded_ips(FLEET)}
        sock = cls.ws.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        sock.bind((WS, cls.P + 1))
        cap = cls.ws.capture("eth0", "udp")
        sock.sendto(wire.request(wire.DISCOVERY, cls.pid), ("255.255.255.255", cls.P + 2))
        time.sleep(0.5)
        mac = wire.mac_bytes(cls.fleet_state["10.9.0.10"]["mac"])
        body = wire.tlv_str(wire.PASSWORD, "Pw-4711") + wire.tlv_str(wire.SYSTEM_NAME, "lab-name")
        sock.sendto(wire.request(wire.SET_MONITORED, cls.pid, body, switch_mac=mac, sequence=5),
                    ("10.9.0.10", cls.P + 2))
        time.sleep(0.3)
        cls.sim.trap("10.9.0.13", "Port 3 link up")
        time.sleep(0.3)
        cls.pcap = cap.stop()
        sock.close()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.lab.teardown()

    def dissect(self, display_filter, *names):
        return fields(self.pcap, display_filter, *names, base_port=self.P)

    def test_discovery_replies_show_each_switch(self):
        self.assertEqual(self.dissect("corvane.command == 1", "udp.dstport", "corvane.protocol_id"),
                         [(str(self.P + 2), f"0x{self.pid:08x}")])
        rows = self.dissect("corvane.command == 2 || corvane.command == 12", "corvane.command", "udp.dstport",
                            "corvane.tlv.ip_address", "corvane.tlv.product_name", "corvane.tlv.system_name",
                            "corvane.tlv.location", "corvane.tlv.firmware_version", "corvane.switch_mac",
                            "corvane.interface_version")
        got = {r[2]: r for r in rows}
        self.assertEqual(sorted(got), fleetlib.expanded_ips(FLEET))
        ports = {"10.9.0.10": self.P + 1, "10.9.0.11": self.P + 1, "10.9.0.12": self.P, "10.9.0.13": self.P + 6}
        for ip, row in got.items():
            state = self.fleet_state[ip]
            with self.subTest(ip=ip):
                self.assertEqual(row[0], "12" if ip == "10.9.0.12" else "2")
                self.assertEqual(row[1], str(ports[ip]))
                mac = ":".join(state["mac"][i:i + 2] for i in range(0, 12, 2))
                self.assertEqual(row[3:8], (state["product"], state["system_name"], state["location"],
                                            state["firmware"], mac))
                self.assertEqual(row[8], str(state["interface_version"]))

    def test_set_request_and_its_answer(self):
        rows = self.dissect("corvane.command == 7 || corvane.command == 8", "corvane.command", "corvane.sequence",
                            "corvane.tlv.password_length", "corvane.tlv.system_name", "corvane.result_code")
        self.assertEqual(rows, [("7", "5", "7", "lab-name", "0"), ("8", "5", "", "lab-name", "0")])
        text = tshark(self.pcap, "-V", "-Y", "corvane.command == 7", base_port=self.P)
        self.assertNotIn("Pw-4711", text)

    def test_trap_body(self):
        rows = self.dissect("corvane.command == 9", "ip.src", "udp.dstport", "corvane.trap.address",
                            "corvane.trap.event")
        self.assertEqual(rows, [("10.9.0.13", str(self.P + 1), "10.9.0.13", "Port 3 link up")])


if __name__ == "__main__":
    offline = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(Offline))
    if not offline.wasSuccessful():
        sys.exit(1)
    lab.require_root()
    captured = unittest.TextTestRunner(verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(Captured))
    sys.exit(0 if captured.wasSuccessful() else 1)
