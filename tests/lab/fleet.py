"""Simulated fleets for the lab: fleet files and the running simulator.

``default_fleet(subnet="10.9.0", trap="10.9.0.1")`` gives a fleet of a few
dozen varied switches (interface versions 1, 2 and 4, red-mark answers,
capability words, UTF-8 names, every reply mode, DHCP/LLDP/SNMP states).
``addresses(fleet)`` lists the "a.b.c.d/len" that the switches' namespace
must carry (``count`` entries expanded as the simulator does).

``switch_macs(fleet)`` gives each switch's header MAC ("aa:bb:cc:dd:ee:ff"), as
the simulator derives it. ``give_own_macs(host, adapter, fleet)`` gives every
switch of a fleet that shares one namespace a link-layer address of its own,
equal to that MAC (one macvlan per switch on the adapter, carrying no address
and taking only frames sent to its MAC), so that a static neighbour entry for
a switch's address, as a firmware upgrade creates, reaches it. Without it the
switches answer address resolution with the adapter's one MAC.

``SwitchSim.start(host, fleet)`` writes the fleet file, spawns
corvane-switch-sim inside the host's namespace and waits for its "ready" line
(``sim.ready`` holds port, base_port, protocol_id, group). Then:

    sim.requests(n=1, timeout=5)    -> the next n request-log lines (dicts)
    sim.command("state 10.9.0.10")  -> the answer line (dict)
    sim.state(ip) / sim.silent(ip, True) / sim.result(ip, 2)
    sim.trap(ip, "text", dest=None) -> answer ("to": "a.b.c.d:port")
    sim.traps(ip, count, "text")  -> count equal traps at once
    sim.stop()                      -> "quit", then ends the process by PID

The program is looked up in $CORVANE_PROGRAM_DIR (set by CTest), else in
build/bin of the source tree.
"""

import ipaddress
import json
import os
import queue
import subprocess
import tempfile
import threading

_HERE = os.path.dirname(os.path.abspath(__file__))


def program_dir():
    return os.environ.get("CORVANE_PROGRAM_DIR") or os.path.join(_HERE, "..", "..", "build", "bin")


def default_fleet(subnet="10.9.0", trap="10.9.0.1", first=10):
    """About three dozen switches on subnet.first and up."""
    n = iter(range(first, 255))
    sw = lambda **kw: dict(ip=f"{subnet}.{next(n)}/24", **kw)  # noqa: E731
    switches = [
        sw(product="CS-2208G", system_name="core-1", location="rack A", interface_version=2,
           dhcp=0, group_interval=120),
        sw(product="CS-1105", system_name="old-desk", interface_version=1, dhcp=1),
        sw(product="CS-1105", interface_version=1, dhcp=0, lldp="none", snmp="none"),
        sw(product="CS-4428GX", system_name="red-1", interface_version=4, answer=12, dhcp=1),
        sw(product="CS-4428GX", system_name="red-2", interface_version=4, answer=12,
           capabilities=[0x0FE003FF, 0, 0, 0], lldp=1, snmp=1, group_interval=300,
           initial_wait=40, total_wait=200),
        sw(product="CS-4410", system_name="Büro-Nord", location="Straße 5", interface_version=4,
           capabilities=[0x2FE003FF, 1, 2, 3]),
        sw(product="CS-2208G", system_name="bcast", reply="broadcast"),
        sw(product="CS-2208G", system_name="mcast", reply="multicast"),
        sw(product="CS-2208G", system_name="noupgrade", capabilities=[0x100003FF, 0, 0, 0]),
        sw(product="XG-9000", system_name="other-family", family=2),
        sw(product="TQM-5360X-8", system_name="tqm", family=2),
        sw(product="CS-2208G", system_name="no-trap", trap="0.0.0.0"),
    ]
    rest = 36 - len(switches)
    start = next(n)
    switches.append(dict(ip=f"{subnet}.{start}/24", count=rest, system_name="edge-{n}",
                         location="floor {n}", interface_version=2, dhcp=0, lldp=0, snmp=1))
    return {"defaults": {"password": "admin", "trap": trap, "gateway": f"{subnet}.254",
                         "firmware": "2.10.05"},
            "switches": switches}


def addresses(fleet):
    """The "a.b.c.d/len" of every switch of a fleet dict."""
    entries = fleet["switches"] if isinstance(fleet, dict) else fleet
    defaults = fleet.get("defaults", {}) if isinstance(fleet, dict) else {}
    out = []
    for e in entries:
        ip = e["ip"]
        if "/" not in ip:
            mask = e.get("mask", defaults.get("mask", "255.255.255.0"))
            ip = f"{ip}/{ipaddress.IPv4Network('0.0.0.0/' + mask).prefixlen}"
        iface = ipaddress.IPv4Interface(ip)
        for i in range(e.get("count", 1)):
            out.append(f"{iface.ip + i}/{iface.network.prefixlen}")
    return out


def _mac_number(text):
    digits = text.replace(":", "").replace("-", "")
    if len(digits) != 12:
        raise ValueError(f"mac {text!r}: not six bytes")
    return int(digits, 16)


def switch_macs(fleet):
    """[(ip, "aa:bb:cc:dd:ee:ff")] for every switch of a fleet dict, in order:
    a given "mac" counts up over an entry's copies, else 02:00 and the address."""
    entries = fleet["switches"] if isinstance(fleet, dict) else fleet
    defaults = fleet.get("defaults", {}) if isinstance(fleet, dict) else {}
    out = []
    for e in entries:
        ip = ipaddress.IPv4Interface(e["ip"] if "/" in e["ip"] else e["ip"] + "/32").ip
        given = e.get("mac", defaults.get("mac"))
        for i in range(e.get("count", 1)):
            address = ip + i
            number = _mac_number(given) + i if given else (0x02 << 40) | int(address)
            mac = ":".join(f"{(number >> (8 * k)) & 0xFF:02x}" for k in range(5, -1, -1))
            out.append((str(address), mac))
    return out


def give_own_macs(host, adapter, fleet):
    """One macvlan per switch on the adapter (named "m<n>"), with the switch's
    MAC and no address: the switches' addresses stay on the adapter, which
    answers address resolution, and a frame sent to a switch's own MAC comes
    in through its macvlan. The macvlans drop every frame not sent to their
    own MAC, so a broadcast or multicast reaches the simulator once."""
    name = adapter if isinstance(adapter, str) else adapter.name
    # rp_filter is the larger of "all" and the interface's own value; an
    # interface without an address passes its frames only with 0.
    host.run(["sysctl", "-q", "-w", "net.ipv4.conf.all.rp_filter=0",
              "net.ipv4.conf.default.rp_filter=0"], check=True)
    macs = switch_macs(fleet)
    links = [f"link add m{n} link {name} address {mac} type macvlan mode bridge\nlink set m{n} up"
             for n, (_ip, mac) in enumerate(macs)]
    if links:
        host.run(["ip", "-batch", "-"], input="\n".join(links) + "\n", check=True)
    rules = ["table netdev cvownmac {"]
    for n in range(len(macs)):
        rules.append(f" chain m{n} {{ type filter hook ingress device m{n} priority 0;"
                     " meta pkttype != host drop; }")
    rules.append("}")
    if macs:
        host.run(["nft", "-f", "-"], input="\n".join(rules) + "\n", check=True)
    return macs


def expanded_ips(fleet):
    return [a.split("/")[0] for a in addresses(fleet)]


class SwitchSim:
    """corvane-switch-sim running inside a lab host."""

    def __init__(self, proc, fleet_path):
        self.proc, self.fleet_path = proc, fleet_path
        self._requests, self._answers = queue.Queue(), queue.Queue()
        self.stderr_lines = []
        threading.Thread(target=self._pump, daemon=True).start()
        threading.Thread(target=self._pump_stderr, daemon=True).start()
        self.ready = self._answer(15)
        if not self.ready or self.ready.get("event") != "ready":
            raise RuntimeError(f"simulator did not start: {self.ready} {''.join(self.stderr_lines)}")

    @classmethod
    def start(cls, host, fleet, extra_args=(), program=None):
        fd, path = tempfile.mkstemp(prefix=f"{host.lab.prefix}fleet-", suffix=".json")
        with os.fdopen(fd, "w") as f:
            json.dump(fleet, f)
        program = program or os.path.join(program_dir(), "corvane-switch-sim")
        proc = host.spawn([program, *extra_args, path], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
        return cls(proc, path)

    def _pump(self):
        for line in self.proc.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            (self._requests if event.get("event") == "request" else self._answers).put(event)
        self._answers.put(None)

    def _pump_stderr(self):
        for line in self.proc.stderr:
            self.stderr_lines.append(line)

    def _answer(self, timeout):
        try:
            return self._answers.get(timeout=timeout)
        except queue.Empty:
            return None

    def command(self, line, timeout=5):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self._answer(timeout)

    def requests(self, n=1, timeout=5):
        out = []
        for _ in range(n):
            try:
                out.append(self._requests.get(timeout=timeout))
            except queue.Empty:
                break
        return out

    def drain_requests(self):
        out = []
        while not self._requests.empty():
            out.append(self._requests.get_nowait())
        return out

    def state(self, ip):
        return self.command(f"state {ip}")["switch"]

    def silent(self, ip, on=True):
        return self.command(f"silent {ip} {'on' if on else 'off'}")

    def result(self, ip, code):
        return self.command(f"result {ip} {code}")

    def trap(self, ip, text, dest=None):
        return self.command(f"trapto {ip} {dest} {text}" if dest else f"trap {ip} {text}")

    def traps(self, ip, count, text):
        """count equal traps of ip, sent at once."""
        return self.command(f"traps {ip} {count} {text}")

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.command("quit", timeout=2)
                self.proc.wait(3)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        if os.path.exists(self.fleet_path):
            os.unlink(self.fleet_path)

