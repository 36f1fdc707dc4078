"""corvane-cli set to the switches of both lists, watched on the switch side:
the unicast of a Monitor List switch and the address it leaves from, the two
answered copies of a Discovery List request, and the DHCP TLV that a switch
of interface version 1 gets on the wire.

The workstation's first address (10.8.0.1) is in no switch's subnet, so a
unicast that leaves from it, or from every address, shows in the request log.
"""

import sys
import unittest

import engine_lab
import wire

SUBNET = "10.9.0"
WS_NEAR, WS_FAR = f"{SUBNET}.1", "10.8.0.1"
PASSWORD = "admin"
MONITORED, DISCOVERED, IFACE_1 = f"{SUBNET}.10", f"{SUBNET}.11", f"{SUBNET}.12"

FLEET = {
    "defaults": {"password": PASSWORD, "trap": WS_NEAR, "gateway": f"{SUBNET}.254"},
    "switches": [
        {"ip": f"{MONITORED}/24", "system_name": "mon", "location": "rack 1"},
        {"ip": f"{DISCOVERED}/24", "system_name": "disc"},
        # Interface version 1 leaves the DHCP bit (0x200) out of its default
        # capability word; these words put it back, so the TLV is sent.
        {"ip": f"{IFACE_1}/24", "system_name": "old", "interface_version": 1, "dhcp": 0,
         "capabilities": [0x000003FF, 0, 0, 0]},
    ],
}


class ConfigureByCommandLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET, ws_addresses=(f"{WS_FAR}/24", f"{WS_NEAR}/24")).__enter__()
        try:
            # The switches answer the discovery broadcast, which leaves from
            # the first address, 10.8.0.1: give their side a route back.
            cls.work.sw.adapters[0].add_address("10.8.0.254/24")
            mac = cls.work.sim.state(MONITORED)["mac"].replace(":", "")
            cls.work.write_monitor_file([engine_lab.monitor_record(MONITORED, mac, cls.work.protocol_id)])
            cls.ws_mac = cls.work.ws.adapters[0].mac.replace(":", "")
        except BaseException:
            cls.work.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def setUp(self):
        self.work.sim.drain_requests()

    def set(self, *args):
        argv = [engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, "set", "--wait", "1.5",
                "--password-stdin", *args]
        return self.work.ws.run(argv, input=f"{PASSWORD}\n", env=self.work.env(), start_new_session=True,
                                timeout=60)

    def set_requests(self):
        return [r for r in self.work.sim.drain_requests() if r["command"] in (3, 7, 14)]

    def test_monitor_list_switch_gets_one_unicast_from_the_address_in_its_subnet(self):
        res = self.set(MONITORED, "name=mon-set", "location=rack 2")
        self.assertEqual((res.returncode, res.stderr), (0, "Information: Set successful\n"))
        requests = self.work.sim.drain_requests()
        # The premise: the broadcast left from the first address, outside the subnet.
        self.assertEqual({r["source"].split(":")[0] for r in requests if r["command"] == 1}, {WS_FAR})
        (req,) = [r for r in requests if r["command"] in (3, 7, 14)]
        self.assertEqual((req["command"], req["destination"], req["source"].split(":")[0], req["sender_mac"],
                          req["replies"]),
                         (7, MONITORED, WS_NEAR, self.ws_mac, 1))
        state = self.work.sim.state(MONITORED)
        self.assertEqual((state["system_name"], state["location"]), ("mon-set", "rack 2"))

    def test_discovery_list_switch_answers_both_copies_and_one_success_is_shown(self):
        res = self.set(DISCOVERED, "location=both copies")
        self.assertEqual((res.returncode, res.stderr), (0, "Information: Set successful\n"))
        requests = self.set_requests()
        # Both copies carry the same sequence number and each got an answer:
        # the second acknowledgement is the stale one the utility drops.
        self.assertEqual(sorted((r["command"], r["destination"], r["sequence"], r["replies"]) for r in requests),
                         [(3, self.work.sim.ready["group"], 0, 1), (3, "255.255.255.255", 0, 1)])
        self.assertEqual(self.work.sim.state(DISCOVERED)["location"], "both copies")

    def test_interface_version_1_switch_gets_the_dhcp_state_as_u16(self):
        # The request record starts from zeros (interface version 0), so TLV
        # 10 goes out as a u16 even though this switch reports it in one byte.
        cap = self.work.sw.capture("eth0", f"udp dst port {self.work.P + 2}")
        try:
            res = self.set(IFACE_1, "location=v1-set")
            rows = cap.fields("", "udp.payload")
        finally:
            cap.remove()
        self.assertEqual((res.returncode, res.stderr), (0, "Information: Set successful\n"))
        sets = []
        for (payload,) in rows:
            header, tlvs = wire.parse(bytes.fromhex(payload.replace(":", "")))
            if header.command == wire.SET_DISCOVERED:
                sets.append([(t, len(v) + 4, v) for t, v in tlvs if t == wire.DHCP])
        self.assertEqual(len(sets), 2)
        for dhcp in sets:
            self.assertEqual(dhcp, [(wire.DHCP, 6, b"\x00\x00")])
        state = self.work.sim.state(IFACE_1)
        self.assertEqual((state["location"], state["dhcp"]), ("v1-set", 0))


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
