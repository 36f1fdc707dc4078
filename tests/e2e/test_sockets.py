"""The utility's sockets on a real LAN: which address a request leaves from,
with which MAC, and on which socket a reply arrives, exactly once.

The workstation runs corvane-netprobe (the interface table, adapter thread and
senders without the window); switches are plain sockets in their own
namespaces. The ProbeProcess helper below is shared by the other
test_net_*.py files.
"""

import json
import os
import queue
import socket
import struct
import subprocess
import sys
import threading
import time

import lab

P = 48710
GROUP = "239.10.10.10"
PROTOCOL_ID = "01945ae1"
PROGRAM_DIR = os.environ.get("CORVANE_PROGRAM_DIR", "build/bin")


class ProbeProcess:
    """corvane-netprobe inside a namespace, its JSON lines read in the background."""

    def __init__(self, host, *extra):
        argv = [os.path.join(PROGRAM_DIR, "corvane-netprobe"), "--port", str(P),
                "--group", GROUP, "--protocol-id", PROTOCOL_ID, *extra]
        self.proc = host.spawn(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))
        self.lines.put(None)

    def _pump(self, timeout):
        try:
            item = self.lines.get(timeout=timeout)
        except queue.Empty:
            return False
        if item is None:
            raise RuntimeError(f"netprobe ended with {self.proc.wait()}")
        self.seen.append(item)
        return True

    def wait_for(self, pred, timeout=10.0):
        """The first event (seen or coming) that matches, or an error."""
        deadline = time.monotonic() + timeout
        start = 0
        while True:
            for i in range(start, len(self.seen)):
                if pred(self.seen[i]):
                    return self.seen.pop(i)
            start = len(self.seen)
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting; seen: " + json.dumps(self.seen[-10:]))
            self._pump(min(left, 0.2))

    def settle(self, seconds=0.5):
        """Collects what arrives in the next moment."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._pump(deadline - time.monotonic())

    def take(self, event):
        found = [e for e in self.seen if e["event"] == event]
        self.seen = [e for e in self.seen if e["event"] != event]
        return found

    def command(self, line, timeout=10.0):
        verb = line.split()[0]
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.wait_for(lambda e: e["event"] == "done" and e["command"] == verb, timeout)

    def table(self):
        self.proc.stdin.write("table\n")
        self.proc.stdin.flush()
        return self.wait_for(lambda e: e["event"] == "table")["adapters"]

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(10)
        return self.proc.returncode


def listener(host, port, device=None):
    s = host.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    if device:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, device.encode())
    s.bind(("0.0.0.0", port))
    s.settimeout(0.3)
    return s


def drain(sock, wait=0.6):
    """Every datagram that arrives within the wait: (data, (address, port))."""
    got = []
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        try:
            got.append(sock.recvfrom(2048))
        except socket.timeout:
            pass
    return got


def mac_bytes(text):
    return bytes(int(b, 16) for b in text.split(":"))


def reply(cmd=2, seq=0):
    """A 40-byte header as a switch sends it (command, sequence)."""
    h = bytearray(40)
    struct.pack_into(">HH6sHHHI6sH", h, 0, 2, 0, b"\x02\0\0\0\0\x20", 1, cmd, 0,
                     int(PROTOCOL_ID, 16), b"\0" * 6, seq)
    return bytes(h)


def datagrams(probe, seq):
    probe.settle(0.6)
    return [e for e in probe.take("datagram") if e["sequence"] == seq]


class Checks:
    def __init__(self):
        self.failures = []

    def eq(self, what, got, want):
        if got != want:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")
            print(f"FAIL {what}: got {got!r}, want {want!r}", file=sys.stderr)
        else:
            print(f"ok   {what}")

    def done(self):
        if self.failures:
            print(f"{len(self.failures)} check(s) failed", file=sys.stderr)
            sys.exit(1)
        sys.exit(0)


def main():
    lab.require_root()
    c = Checks()
    with lab.Lab() as L:
        lan0, lan1 = L.add_lan("lan0"), L.add_lan("lan1")
        ws = L.add_host("ws")
        eth0 = ws.add_adapter(lan0, ["192.168.50.1/24", "192.168.50.2/24"], name="eth0")
        eth1 = ws.add_adapter(lan1, ["10.60.0.1/8"], name="eth1")
        ws.default_route(via="192.168.50.20")
        rp0 = {"net.ipv4.conf.all.rp_filter": 0, "net.ipv4.conf.default.rp_filter": 0}
        sw1 = L.add_host("sw1", sysctls=rp0)
        sw1.add_adapter(lan0, ["192.168.50.20/24", "172.16.0.1/32"], name="eth0")
        sw2 = L.add_host("sw2", sysctls=rp0)
        sw2.add_adapter(lan1, ["10.60.0.20/8"], name="eth0")
        at1, at2 = listener(sw1, P + 2), listener(sw2, P + 2)

        probe = ProbeProcess(ws)
        probe.wait_for(lambda e: e["event"] == "ready")
        table = probe.table()
        c.eq("adapters", [a["name"] for a in table], ["eth0", "eth1"])
        c.eq("addresses of eth0", [x["address"] for x in table[0]["addresses"]],
             ["192.168.50.1", "192.168.50.2"])

        probe.command("unicast 192.168.50.20")
        got = drain(at1)
        c.eq("on-subnet unicast sources", sorted(a for _, a in got),
             [("192.168.50.1", P + 1), ("192.168.50.2", P + 1)])
        c.eq("on-subnet unicast sender MAC", {d[20:26] for d, _ in got}, {mac_bytes(eth0.mac)})
        c.eq("nothing on the other LAN", drain(at2, 0.2), [])

        probe.command("unicast 172.16.0.1")
        got = sorted(((a[0], d[20:26]) for d, a in drain(at1)))
        c.eq("off-subnet unicast from every address with its adapter's MAC", got,
             sorted([("192.168.50.1", mac_bytes(eth0.mac)), ("192.168.50.2", mac_bytes(eth0.mac)),
                     ("10.60.0.1", mac_bytes(eth1.mac))]))

        probe.command("broadcast")
        got = drain(at1)
        c.eq("broadcast leaves once per adapter", [a[0] for _, a in got], ["192.168.50.1"])
        c.eq("broadcast on the other LAN", [a[0] for _, a in drain(at2, 0.2)], ["10.60.0.1"])
        c.eq("own discovery is no reply", [e for e in probe.take("datagram")], [])

        # Replies by each route, and each must reach the receive path once.
        out = sw1.socket()
        out.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        out.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("192.168.50.20"))
        out.bind(("192.168.50.20", P + 2))
        cases = [
            ("broadcast reply", ("255.255.255.255", P), "192.168.50.1", "broadcast"),
            ("subnet broadcast reply", ("192.168.50.255", P), "192.168.50.1", "broadcast"),
            ("multicast reply", (GROUP, P + 6), "192.168.50.1", "multicast"),
            ("unicast reply", ("192.168.50.1", P + 1), "192.168.50.1", "unicast"),
            ("unicast reply to the second address", ("192.168.50.2", P + 1), "192.168.50.2",
             "unicast"),
            ("reply to the broadcast source port", ("192.168.50.1", P), "192.168.50.1",
             "broadcast"),
            ("reply to the second address's port P", ("192.168.50.2", P), "192.168.50.2",
             "broadcast"),
        ]
        for seq, (name, to, local, kind) in enumerate(cases, start=1):
            out.sendto(reply(seq=seq), to)
            c.eq(name, [(e["local"], e["kind"], e["source"]) for e in datagrams(probe, seq)],
                 [(local, kind, "192.168.50.20")])

        # A burst: 256 switches answering one discovery at once.
        seq = 500
        for i in range(256):
            out.sendto(reply(seq=seq) + bytes(260), ("255.255.255.255", P))
        probe.settle(2.0)
        c.eq("burst of 256 broadcast replies", len([e for e in probe.take("datagram")
                                                    if e["sequence"] == seq]), 256)

        c.eq("no message box", probe.take("box"), [])
        c.eq("exit", probe.close(), 0)
    c.done()


if __name__ == "__main__":
    main()
