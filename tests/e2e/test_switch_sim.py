"""The switch simulator on a lab LAN, driven by a small client in the workstation."""

import json
import os
import select
import socket
import struct
import subprocess
import tempfile
import time
import unittest

import fleet as fleetlib
import lab
import wire

WS = "10.9.0.1"
PASSWORD = "admin"

FLEET = {
    "defaults": {"password": PASSWORD, "trap": WS, "gateway": "10.9.0.254"},
    "switches": [
        {"ip": "10.9.0.10/24", "mac": "00:11:22:33:44:0a", "system_name": "alpha", "location": "rack 1",
         "lldp": 1, "snmp": 0, "group_interval": 120, "report_system_key": True, "system_key": "k1"},
        {"ip": "10.9.0.11/24", "interface_version": 1, "dhcp": 1, "product": "CS-1105"},
        {"ip": "10.9.0.12/24", "interface_version": 4, "answer": 12, "reply": "broadcast",
         "capabilities": [0x04000339, 7, 8, 9]},
        {"ip": "10.9.0.13/24", "reply": "multicast", "system_name": "Büro"},
        {"ip": "10.9.0.14/24", "interface_version": 4, "dhcp": 0},
        {"ip": "10.9.0.15/24", "interface_version": 4, "dhcp": 1, "initial_wait": 40, "total_wait": 90},
        {"ip": "10.9.0.30/24"},
        {"ip": "10.9.0.20/24", "count": 3, "system_name": "edge-{n}", "lldp": "none", "snmp": "none"},
    ],
}


def raw_tlvs(data):
    """(type, length field) of each TLV, to see the wire shape."""
    out, at = [], 40
    while at + 4 <= len(data):
        t, n = struct.unpack_from(">HH", data, at)
        out.append((t, n))
        at += n
    return out


class SimulatorLab(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lab = lab.Lab()
        lan = cls.lab.add_lan()
        cls.ws = cls.lab.add_host("ws")
        cls.ws.add_adapter(lan, [f"{WS}/24"])
        cls.sw = cls.lab.add_host("sw")
        cls.sw.add_adapter(lan, fleetlib.addresses(FLEET))
        cls.sim = fleetlib.SwitchSim.start(cls.sw, FLEET)
        ready = cls.sim.ready
        cls.pid = int(ready["protocol_id"], 16)
        cls.P = ready["base_port"]
        cls.group = ready["group"]
        cls.uni = cls._socket(WS, cls.P + 1)
        cls.uni.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        cls.uni.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(WS))
        cls.bc = cls._socket("", cls.P)
        cls.mc = cls._socket("", cls.P + 6)
        cls.mc.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                          socket.inet_aton(cls.group) + socket.inet_aton(WS))

    @classmethod
    def _socket(cls, addr, port):
        s = cls.ws.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((addr, port))
        return s

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.lab.teardown()

    def setUp(self):
        self.collect(0.05)
        self.sim.drain_requests()

    # -- client ----------------------------------------------------------

    def send(self, data, dest):
        self.uni.sendto(data, (dest, self.P + 2))

    def collect(self, quiet=0.3, limit=3.0):
        """Every datagram until none has come for `quiet` seconds: (socket name, source, bytes)."""
        names = {self.uni: "unicast", self.bc: "broadcast", self.mc: "multicast"}
        got, deadline = [], time.monotonic() + limit
        while time.monotonic() < deadline:
            ready, _, _ = select.select(list(names), [], [], quiet)
            if not ready:
                break
            for s in ready:
                data, src = s.recvfrom(2048)
                got.append((names[s], src[0], data))
        return got

    def replies(self, quiet=0.3):
        out = {}
        for where, src, data in self.collect(quiet):
            header, tlvs = wire.parse(data)
            state = wire.state_of(tlvs)
            out.setdefault(state.get("ip", src), []).append((where, src, header, state, data))
        return out

    def mac_of(self, ip):
        return wire.mac_bytes(self.sim.state(ip)["mac"])

    def set_request(self, ip, tlvs, command=wire.SET_MONITORED, seq=0, password=PASSWORD, dest=None, **hdr):
        body = (wire.tlv_str(wire.PASSWORD, password) if password is not None else b"") + tlvs
        data = wire.request(command, self.pid, body, switch_mac=self.mac_of(ip), sequence=seq, **hdr)
        self.send(data, dest or ip)
        got = self.replies()
        return got.get(ip, []) + [r for k, v in got.items() if k != ip for r in v]

    # -- tests -----------------------------------------------------------

    def test_discovery_reaches_every_switch_in_its_reply_mode(self):
        for dest in ("255.255.255.255", self.group):
            with self.subTest(dest=dest):
                self.send(wire.request(wire.DISCOVERY, self.pid), dest)
                got = self.replies()
                now = [s["ip"] for s in self.sim.command("state")["switches"]]
                self.assertEqual(sorted(got), sorted(now))
                modes = {ip: r[0][0] for ip, r in got.items()}
                self.assertEqual(modes["10.9.0.12"], "broadcast")
                self.assertEqual(modes["10.9.0.13"], "multicast")
                self.assertEqual(modes["10.9.0.10"], "unicast")
                for ip, ((_, src, header, state, _),) in got.items():
                    self.assertEqual(src, ip, "each reply leaves from its switch's own address")
                    self.assertEqual(header.command, 12 if ip == "10.9.0.12" else 2)
                    self.assertEqual(header.protocol_id, self.pid)
                    self.assertEqual(header.switch_mac.hex(), self.sim.state(ip)["mac"])

    def test_replies_carry_full_state(self):
        self.send(wire.request(wire.POLL, self.pid), "10.9.0.10")
        ((where, _, header, state, data),) = self.replies()["10.9.0.10"]
        self.assertEqual((where, header.command, header.result_code), ("unicast", 6, 0))
        self.assertEqual(header.switch_mac, bytes.fromhex("00112233440a"))
        self.assertEqual((header.protocol_version, header.product_family, header.interface_version), (2, 1, 2))
        self.assertEqual(state, {"product": "CS-2208G", "system_name": "alpha", "location": "rack 1",
                                 "ip": "10.9.0.10", "mask": "255.255.255.0", "gateway": "10.9.0.254",
                                 "trap": WS, "dhcp": 0, "firmware": "1.00.00", "type21": 0,
                                 "group_interval": 120, "lldp": 1, "system_key": "k1", "snmp": 0})
        self.assertEqual([t for t, _ in raw_tlvs(data)], [1, 2, 3, 4, 5, 6, 7, 10, 11, 21, 22, 24, 25, 26])

    def test_reply_shapes_by_switch(self):
        cases = [
            # interface version 1 sends DHCP as one byte, TLV length 5
            ("10.9.0.11", lambda tl: self.assertIn((10, 5), tl)),
            ("10.9.0.10", lambda tl: self.assertIn((10, 6), tl)),
            ("10.9.0.12", lambda tl: self.assertIn((129, 20), tl)),
            ("10.9.0.15", lambda tl: self.assertTrue({(27, 8), (28, 8)} <= set(tl))),
            # states "none" leave their TLVs out; no system key unless asked for
            ("10.9.0.21", lambda tl: self.assertFalse({24, 25, 26, 22, 129} & {t for t, _ in tl})),
        ]
        for ip, check in cases:
            with self.subTest(ip=ip):
                self.send(wire.request(wire.POLL, self.pid), ip)
                ((_, _, _, _, data),) = self.replies()[ip]
                check(raw_tlvs(data))
        self.assertEqual(self.sim.state("10.9.0.13")["system_name"], "Büro")

    def test_set_request_password_and_sequence(self):
        ip = "10.9.0.20"
        cases = [
            # (password, expected result code, system name afterwards)
            ("wrong", 2, "edge-1"),
            (None, 2, "edge-1"),
            (PASSWORD, 0, "renamed"),
        ]
        for seq, (password, code, name) in enumerate(cases, start=300):
            with self.subTest(password=password):
                tlvs = wire.tlv_str(wire.SYSTEM_NAME, "renamed")
                ((_, _, header, state, _),) = self.set_request(ip, tlvs, seq=seq, password=password)
                self.assertEqual((header.command, header.result_code, header.sequence), (8, code, seq))
                self.assertEqual(state["system_name"], name, "every reply carries the full state")
                self.assertEqual(self.sim.state(ip)["system_name"], name)

    def test_set_commands_answer_with_their_reply_code(self):
        for command, expected in ((wire.SET_DISCOVERED, 4), (wire.SET_MONITORED, 8), (wire.SET_RED, 15)):
            with self.subTest(command=command):
                dest = "255.255.255.255" if command == wire.SET_DISCOVERED else None
                got = self.set_request("10.9.0.22", wire.tlv_str(wire.LOCATION, f"loc{command}"),
                                       command=command, seq=command, dest=dest)
                self.assertEqual(len(got), 1, "only the switch with the header's MAC answers")
                header = got[0][2]
                self.assertEqual((header.command, header.sequence, header.result_code), (expected, command, 0))
        self.assertEqual(self.sim.state("10.9.0.22")["location"], "loc14")

    def test_set_request_for_another_mac_gets_no_answer(self):
        data = wire.request(wire.SET_MONITORED, self.pid, wire.tlv_str(wire.PASSWORD, PASSWORD),
                            switch_mac=bytes.fromhex("0200deadbeef"))
        self.send(data, "10.9.0.20")
        self.assertEqual(self.collect(), [])

    def test_settings_applied_and_rejected(self):
        ip = "10.9.0.15"
        good = (wire.tlv_str(wire.LOCATION, "lab") + wire.tlv_addr(wire.GATEWAY, "10.9.0.253")
                + wire.tlv_addr(wire.TRAP_ADDRESS, "10.9.0.2") + wire.tlv_addr(wire.MASK, "255.255.0.0")
                + wire.tlv_u16(wire.LLDP, 1) + wire.tlv_u16(wire.SNMP, 1) + wire.tlv_u32(wire.GROUP_INTERVAL, 600)
                + wire.tlv_str(wire.SYSTEM_KEY, "secret"))
        ((_, _, header, state, _),) = self.set_request(ip, good)
        self.assertEqual(header.result_code, wire.RESULT_OK)
        self.assertEqual({k: state[k] for k in ("location", "gateway", "trap", "mask", "lldp", "snmp",
                                                "group_interval")},
                         {"location": "lab", "gateway": "10.9.0.253", "trap": "10.9.0.2", "mask": "255.255.0.0",
                          "lldp": 1, "snmp": 1, "group_interval": 600})
        self.assertNotIn("system_key", state)
        self.assertEqual(self.sim.state(ip)["system_key_length"], 6)
        bad = [
            wire.tlv_str(wire.SYSTEM_NAME, "x" * 21),   # longer than the record's field
            wire.tlv_u16(wire.LLDP, 5),                 # not a two-state value
            wire.tlv(wire.IP, b"\x0a\x09\x00"),          # short address
        ]
        for tlvs in bad:
            with self.subTest(tlvs=tlvs):
                ((_, _, header, _, _),) = self.set_request(ip, wire.tlv_str(wire.LOCATION, "changed") + tlvs)
                self.assertEqual(header.result_code, wire.RESULT_PARAMETERS)
                self.assertEqual(self.sim.state(ip)["location"], "lab", "nothing applied")

    def test_dhcp_refresh(self):
        # The refresh carries product family 1 and interface version 4 in its header.
        for ip, code in (("10.9.0.14", 6), ("10.9.0.15", 0)):
            with self.subTest(ip=ip):
                tlvs = (wire.tlv_addr(wire.IP, "0.0.0.0") + wire.tlv_addr(wire.GATEWAY, "0.0.0.0")
                        + wire.tlv_addr(wire.MASK, "0.0.0.0") + wire.tlv_u16(wire.DHCP, 1))
                ((_, src, header, state, _),) = self.set_request(ip, tlvs, command=wire.SET_RED,
                                                                 product_family=1, interface_version=4)
                self.assertEqual((header.command, header.result_code), (15, code))
                self.assertEqual((src, state["ip"]), (ip, ip), "a refresh keeps the address")

    def test_new_password(self):
        ip = "10.9.0.21"
        ((_, _, header, _, _),) = self.set_request(ip, wire.tlv_str(wire.NEW_PASSWORD, "n3w"))
        self.assertEqual(header.result_code, wire.RESULT_OK)
        for password, code in ((PASSWORD, 2), ("n3w", 0)):
            ((_, _, header, _, _),) = self.set_request(ip, b"", password=password)
            self.assertEqual(header.result_code, code)

    def test_address_change_replies_from_old_address(self):
        ip, new = "10.9.0.30", "10.9.0.99"
        ((_, src, header, state, _),) = self.set_request(ip, wire.tlv_addr(wire.IP, new))
        self.assertEqual((src, state["ip"], header.result_code), (ip, new, 0))
        self.assertEqual(self.sim.state(new)["ip"], new)
        self.sw.adapters[0].add_address(f"{new}/24")
        self.send(wire.request(wire.POLL, self.pid), new)
        self.assertEqual([r[1] for r in self.replies()[new]], [new])
        self.send(wire.request(wire.POLL, self.pid), ip)
        self.assertEqual(self.collect(), [])

    def test_other_protocol_identifier_is_dropped_and_logged(self):
        self.send(wire.request(wire.DISCOVERY, self.pid ^ 1), "255.255.255.255")
        self.assertEqual(self.collect(), [])
        (line,) = self.sim.requests(1)
        self.assertEqual(line["dropped"], "protocol identifier")

    def test_request_log(self):
        data = wire.request(wire.SET_MONITORED, self.pid,
                            wire.tlv_str(wire.PASSWORD, PASSWORD) + wire.tlv_str(wire.LOCATION, "x"),
                            switch_mac=bytes.fromhex("00112233440a"), sender_mac=bytes.fromhex("a0b1c2d3e4f5"),
                            sequence=4242)
        self.send(data, "10.9.0.10")
        self.collect()
        (line,) = self.sim.requests(1)
        self.assertEqual({k: line[k] for k in ("source", "destination", "command", "sender_mac", "switch_mac",
                                                "sequence", "tlvs", "replies")},
                         {"source": f"{WS}:{self.P + 1}", "destination": "10.9.0.10", "command": 7,
                          "sender_mac": "a0b1c2d3e4f5", "switch_mac": "00112233440a", "sequence": 4242,
                          "tlvs": [9, 3], "replies": 1})

    def test_silence_and_forced_result(self):
        ip = "10.9.0.13"
        poll = wire.request(wire.POLL, self.pid)
        self.assertEqual(self.sim.silent(ip, True)["event"], "ok")
        self.send(poll, ip)
        self.assertEqual(self.collect(), [])
        self.sim.silent(ip, False)
        for code in (3, 0):
            if code:
                self.sim.result(ip, code)
            self.send(poll, ip)
            ((_, _, header, _, _),) = self.replies()[ip]
            self.assertEqual(header.result_code, code, "a forced result lasts one reply")

    def test_traps(self):
        ip = "10.9.0.10"
        answer = self.sim.trap(ip, "Port 3 link up")
        self.assertEqual(answer["to"], f"{WS}:{self.P + 1}")
        ((where, src, data),) = self.collect()
        header = wire.Header.unpack(data)
        self.assertEqual((where, src, header.command, header.result_code), ("unicast", ip, 9, 0))
        self.assertEqual(wire.trap_body(data), (ip, "Port 3 link up"))
        self.assertEqual(data[-1], 0)
        other = self._socket(WS, 40000)
        try:
            self.sim.trap(ip, "elsewhere", dest=f"{WS}:40000")
            data, _ = other.recvfrom(2048)
            self.assertEqual(wire.trap_body(data), (ip, "elsewhere"))
        finally:
            other.close()

    def test_control_errors(self):
        for line in ("bogus", "silent 10.9.9.9 on", "silent 10.9.0.10 maybe", "result 10.9.0.10 16",
                     "trapto 10.9.0.10 nowhere x", "state 1.2.3.4"):
            with self.subTest(line=line):
                self.assertEqual(self.sim.command(line)["event"], "error")


class FleetFileErrors(unittest.TestCase):
    def test_bad_fleet_files_exit_non_zero_with_a_reason(self):
        program = os.path.join(fleetlib.program_dir(), "corvane-switch-sim")
        cases = [
            ("{", "not valid JSON"),
            ("[]", "no switches"),
            ('[{"mac": "00:11:22:33:44:55"}]', "ip: missing"),
            ('[{"ip": "10.0.0.300"}]', "ip"),
            ('[{"ip": "10.0.0.1", "colour": "red"}]', "colour: unknown key"),
            ('[{"ip": "10.0.0.1", "interface_version": 7}]', "interface_version"),
            ('[{"ip": "10.0.0.1", "answer": 3}]', "answer"),
            ('[{"ip": "10.0.0.1", "reply": "carrier pigeon"}]', "reply"),
            ('[{"ip": "10.0.0.1", "mac": "00:11"}]', "mac"),
            ('[{"ip": "10.0.0.1"}, {"ip": "10.0.0.1"}]', "used twice"),
            ('[{"ip": "10.0.0.1", "count": 257}]', "count"),
            ('[{"ip": "10.0.0.1", "count": 200}, {"ip": "10.1.0.1", "count": 57}]', "more than 256"),
        ]
        for text, reason in cases:
            with self.subTest(text=text), tempfile.NamedTemporaryFile("w", suffix=".json") as f:
                f.write(text)
                f.flush()
                res = subprocess.run([program, f.name], capture_output=True, text=True, timeout=10)
                self.assertNotEqual(res.returncode, 0)
                self.assertIn(reason, res.stderr)


if __name__ == "__main__":
    lab.require_root()
    unittest.main()
