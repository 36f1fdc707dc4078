"""The adapter thread on a real workstation: mask changes, vanished addresses
and renamed adapters are taken within one 5 s cycle."""

import socket
import time

import lab
from test_sockets import GROUP, P, Checks, ProbeProcess, drain, listener


def wait_table(probe, pred, timeout=7.0):
    deadline = time.monotonic() + timeout
    while True:
        t = probe.table()
        if pred(t) or time.monotonic() > deadline:
            return t
        time.sleep(0.5)


def main():
    lab.require_root()
    c = Checks()
    with lab.Lab() as L:
        lan = L.add_lan("lan0")
        ws = L.add_host("ws")
        eth0 = ws.add_adapter(lan, ["192.168.50.1/24"], name="eth0")
        sw = L.add_host("sw")
        sw.add_adapter(lan, ["192.168.50.20/24"], name="eth0")
        at = listener(sw, P + 2)

        probe = ProbeProcess(ws)
        probe.wait_for(lambda e: e["event"] == "ready")
        before = probe.table()[0]["addresses"][0]

        eth0.set_mask("192.168.50.1", 16)
        t = wait_table(probe, lambda t: t and t[0]["addresses"][0]["mask"] == "255.255.0.0")
        after = t[0]["addresses"][0]
        c.eq("mask taken", after["mask"], "255.255.0.0")
        c.eq("sockets kept", after["sockets"], before["sockets"])

        eth0.add_address("192.168.50.2/16")
        t = wait_table(probe, lambda t: len(t[0]["addresses"]) == 2)
        c.eq("second address, same adapter", [a["address"] for a in t[0]["addresses"]],
             ["192.168.50.1", "192.168.50.2"])
        probe.command("broadcast")
        c.eq("broadcast leaves once", [a[0] for _, a in drain(at)], ["192.168.50.1"])

        eth0.rename("lan7")
        t = wait_table(probe, lambda t: t and t[0]["name"] == "lan7")
        c.eq("renamed adapter", [a["name"] for a in t], ["lan7"])
        c.eq("renamed adapter has new sockets",
             set(t[0]["addresses"][0]["sockets"]) & set(after["sockets"]), set())
        probe.command("unicast 192.168.50.20")
        c.eq("renamed adapter sends", len(drain(at)), 2)

        ws.ip("addr", "flush", "dev", "lan7")
        t = wait_table(probe, lambda t: not t)
        c.eq("table empty once the addresses are gone", t, [])
        probe.command("unicast 192.168.50.20 Configuration")
        c.eq("no address", [b["text"] for b in probe.take("box")],
             ["Please make sure your computer has an IP address."])
        c.eq("exit", probe.close(), 0)
    for down in ("eth0", "eth1"):
        adapter_taken_down(c, down)
    address_beyond_the_event_slots(c)
    c.done()


def address_beyond_the_event_slots(c):
    """The 25th address has no event slot and so no sockets: a switch in its
    subnet is reached from the other addresses until a slot is freed, then
    from that address itself."""
    with lab.Lab() as L:
        ws = L.add_host("ws")
        eth0 = ws.add_adapter(L.add_lan("lan0"), [f"10.77.0.{i}/24" for i in range(1, 25)],
                              name="eth0")
        lan = L.add_lan("lan1")
        ws.add_adapter(lan, ["192.168.70.1/24"], name="eth1")
        sw = L.add_host("sw")
        sw.add_adapter(lan, ["192.168.70.20/24"], name="eth0")
        sw.default_route(dev="eth0")
        at = listener(sw, P + 2)
        probe = ProbeProcess(ws)
        probe.wait_for(lambda e: e["event"] == "ready")
        c.eq("25th address: message", [b["text"] for b in probe.take("box")],
             ["Please define enough Event ID."])
        probe.command("unicast 192.168.70.20")
        sources = sorted({a[0] for _, a in drain(at)})
        c.eq("25th address: reached from the other addresses", len(sources), 24)
        eth0.remove_address("10.77.0.24/24")
        t = wait_table(probe, lambda t: t[-1]["addresses"][0]["slot"] >= 0)
        c.eq("freed slot taken within a cycle", t[-1]["addresses"][0]["slot"], 23)
        probe.command("unicast 192.168.70.20")
        c.eq("then reached from its own subnet", [a[0] for _, a in drain(at)], ["192.168.70.1"])
        c.eq("25th address: exit", probe.close(), 0)


def adapter_taken_down(c, down):
    """An adapter taken down (ip link set ... down) keeps its IPv4 address; its
    first failing sendto used to end every sender's walk, so the working
    adapter got no discovery (down adapter first) or no multicast (second)."""
    with lab.Lab() as L:
        ws = L.add_host("ws")
        switches = {}
        adapters = {}
        for i, name in enumerate(("eth0", "eth1")):
            lan = L.add_lan(f"lan{i}")
            adapters[name] = ws.add_adapter(lan, [f"192.168.{60 + i}.1/24"], name=name)
            sw = L.add_host(f"sw{i}")
            sw.add_adapter(lan, [f"192.168.{60 + i}.20/24"], name="eth0")
            switches[name] = listener(sw, P + 2)
            switches[name].setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                                      socket.inet_aton(GROUP) + socket.inet_aton(f"192.168.{60 + i}.20"))
        up = "eth1" if down == "eth0" else "eth0"
        probe = ProbeProcess(ws)
        probe.wait_for(lambda e: e["event"] == "ready")
        adapters[down].set_up(False)
        t = wait_table(probe, lambda t: [a["name"] for a in t] == [up])
        c.eq(f"{down} down: left out within a cycle", [a["name"] for a in t], [up])
        c.eq(f"{down} down: discovery", probe.command("discovery")["rc"], 0)
        c.eq(f"{down} down: broadcast set request", probe.command("broadcast x")["rc"], 0)
        c.eq(f"{down} down: no box", [b["text"] for b in probe.take("box")], [])
        c.eq(f"{down} down: reaches {up} by broadcast, multicast and set request",
             len(drain(switches[up])), 3)
        adapters[down].set_up(True)
        t = wait_table(probe, lambda t: len(t) == 2)
        c.eq(f"{down} up again", sorted(a["name"] for a in t), ["eth0", "eth1"])
        probe.command("discovery")
        c.eq(f"{down} up again: discovery reaches it", len(drain(switches[down])), 2)
        c.eq(f"{down}: exit", probe.close(), 0)


if __name__ == "__main__":
    main()
