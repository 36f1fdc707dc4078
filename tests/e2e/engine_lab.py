"""corvane-cli in the network lab: a workstation and a switch namespace on one
LAN, the simulator playing a fleet, and helpers to run the front end as an
operator would.

``WorkLab(fleet)`` is a context manager; inside it ``cli(args)`` runs
corvane-cli in the workstation with a configuration folder of its own (the
installed define.ecf, and a monitor.cfg when the test writes one), and
``spawn_cli(args)`` starts it in the background. Each lab also gets a temporary
folder of its own as TMPDIR and a private folder (mode 0700) in it as
XDG_RUNTIME_DIR, so the one-instance rule of the utility is checked inside the
test and never against a utility someone else runs (the runtime folder is not
the lab folder itself, where tests put a copy of the program named like the
utility's own folder in it).

``monitor_record(...)`` builds one 340-byte record of a monitor file;
``expected_cells(state)`` gives the cells the list view shows for a switch in
the simulator's state dict.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import fleet as fleetlib
import lab

WS = "10.9.0.1"
CLI = "corvane-cli"

# A host that is no switch of the simulator: answers every discovery 20 ms
# after it with the given MAC, TLV 4 naming the given address, and notes every
# other request of its protocol in its log.
COPYCAT = r"""
import socket, sys, time
sys.path.insert(0, sys.argv[1])
import wire
port, protocol_id, mac, reported, log = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", port))
while True:
    data, peer = s.recvfrom(1500)
    header, tlvs = wire.parse(data)
    if header.protocol_id != protocol_id:
        continue
    if header.command != wire.DISCOVERY:
        with open(log, "a") as f:
            f.write("%d %s\n" % (header.command, " ".join(str(t) for t, _ in tlvs)))
        continue
    time.sleep(0.02)
    reply = wire.Header(wire.DISCOVERY_REPLY, protocol_id, product_family=1,
                        switch_mac=wire.mac_bytes(mac), interface_version=2).pack()
    reply += wire.tlv_str(wire.PRODUCT, "GS-2210") + wire.tlv_str(wire.SYSTEM_NAME, "copycat")
    reply += wire.tlv_addr(wire.IP, reported)
    s.sendto(reply, peer)
"""


def program(name):
    return os.path.join(fleetlib.program_dir(), name)


def monitor_record(ip, mac_text="", protocol_id=0, list_state=0, interface_version=2, family=1):
    """A Monitor List record as a monitor file holds it (integers little-endian)."""
    rec = bytearray(340)

    def text(offset, width, value):
        data = value.encode("latin-1")[: width - 1]
        rec[offset:offset + len(data)] = data

    struct.pack_into("<I", rec, 0, protocol_id)
    text(4, 16, mac_text)
    text(109, 20, ip)
    struct.pack_into("<I", rec, 264, struct.unpack(">I", socket.inet_aton(ip))[0])
    struct.pack_into("<i", rec, 280, -1)                # group interval not reported
    struct.pack_into("<iiii", rec, 288, 1, 0, list_state, 1)  # known, missed, state, answered
    struct.pack_into("<HHH", rec, 306, 2, interface_version, family)
    struct.pack_into("<HHH", rec, 314, 2, 2, 2)         # DHCP, LLDP, SNMP not reported
    return bytes(rec)


def _state_cell(value):
    return {0: "Disabled", 1: "Enabled"}.get(value, "")


def expected_cells(sw):
    """Column title -> cell text for a switch state dict of the simulator."""
    interval = sw.get("group_interval")
    return {
        "IP Address": sw["ip"],
        "MAC Address": sw["mac"].replace(":", "").lower(),
        "Protocol Version": "%d.%03x.%03d" % (sw["protocol_version"], sw["family"],
                                              sw["interface_version"]),
        "Product Name": sw["product"],
        "System Name": sw["system_name"],
        "DHCP": _state_cell(sw["dhcp"]),
        "Location": sw["location"],
        "Trap IP": sw["trap"],
        "Subnet Mask": sw["mask"],
        "Gateway": sw["gateway"],
        "Group Interval": "" if interval is None else ("Disabled" if interval == 0 else str(interval)),
        "Firmware version": sw["firmware"],
        "LLDP": _state_cell(sw["lldp"]),
        "SNMP": _state_cell(sw["snmp"]),
    }


def expected_capabilities(sw):
    """The capability words the receive path gives a switch's record."""
    if "capabilities" in sw:
        words = sw["capabilities"]
    elif sw["answer"] == 12 and sw["interface_version"] == 4:
        words = [0x04000339, 0, 0, 0]
    else:
        words = [{1: 0x1FF, 2: 0x3FF}.get(sw["interface_version"], 0), 0, 0, 0]
    return ["0x%08x" % w for w in words]


class WorkLab:
    """own_macs: every switch answers at a link-layer address of its own, its
    header MAC (fleetlib.give_own_macs), as an upgrade's neighbour entries
    need; sim_args: options of the simulator."""

    def __init__(self, fleet, ws_addresses=(f"{WS}/24",), own_macs=False, sim_args=()):
        self.fleet = fleet
        self.ws_addresses = ws_addresses
        self.own_macs = own_macs
        self.sim_args = list(sim_args)

    def __enter__(self):
        lab.require_root()
        self.lab = lab.Lab()
        self.tmp = tempfile.mkdtemp(prefix=f"{self.lab.prefix}cli-")
        try:
            lan = self.lan = self.lab.add_lan()
            self.ws = self.lab.add_host("ws")
            self.ws.add_adapter(lan, list(self.ws_addresses))
            self.sw = self.lab.add_host("sw")
            adapter = self.sw_adapter = self.sw.add_adapter(lan, fleetlib.addresses(self.fleet))
            if self.own_macs:
                fleetlib.give_own_macs(self.sw, adapter, self.fleet)
            self.sim = fleetlib.SwitchSim.start(self.sw, self.fleet, extra_args=self.sim_args)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        self.P = self.sim.ready["base_port"]
        self.protocol_id = int(self.sim.ready["protocol_id"], 16)
        self.cfg = os.path.join(self.tmp, "cfg")
        os.makedirs(self.cfg)
        self.runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.runtime, mode=0o700)
        shutil.copy(os.path.join(fleetlib.program_dir(), "cfg", "define.ecf"), self.cfg)
        return self

    def __exit__(self, *exc):
        if getattr(self, "sim", None):
            self.sim.stop()
        self.lab.teardown()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self):
        return dict(os.environ, TMPDIR=self.tmp, XDG_RUNTIME_DIR=self.runtime)

    def write_monitor_file(self, records):
        with open(os.path.join(self.cfg, "monitor.cfg"), "wb") as f:
            f.write(b"".join(records))

    def syslog(self):
        path = os.path.join(self.cfg, "syslog.log")
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def cli(self, args, timeout=60, program_path=None):
        argv = [program_path or program(CLI), "--cfg", self.cfg, *args]
        return self.ws.run(argv, timeout=timeout, env=self.env())

    def spawn_cli(self, args, program_path=None, **kw):
        argv = [program_path or program(CLI), "--cfg", self.cfg, *args]
        kw.setdefault("stdout", subprocess.PIPE)
        kw.setdefault("stderr", subprocess.PIPE)
        return self.ws.spawn(argv, text=True, bufsize=1, env=self.env(), **kw)

    def start_copycat(self, name, address, mac, reported=None, log=os.devnull):
        """A host of its own on the LAN at address ("a.b.c.d/len") running
        COPYCAT; reported defaults to its own address. The caller kills it."""
        host = self.lab.add_host(name)
        host.add_adapter(self.lan, [address])
        own = address.split("/")[0]
        proc = host.spawn([sys.executable, "-c", COPYCAT, os.path.dirname(lab.__file__), str(self.P + 2),
                           str(self.protocol_id), mac, reported or own, log])
        time.sleep(0.3)  # bound before the first discovery
        return proc

    def switch_socket(self, address):
        """A socket in the switch namespace bound to one of its addresses."""
        s = self.sw.socket()
        s.bind((address, 0))
        return s
