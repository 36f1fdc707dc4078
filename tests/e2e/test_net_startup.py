"""Start-up on a real workstation: the IGMP group reports as tshark dissects
them, the base port held by another program, and static neighbour entries
(made by the network helper beside the programs)."""


import lab
from test_sockets import GROUP, P, Checks, ProbeProcess


def main():
    lab.require_root()
    c = Checks()
    with lab.Lab() as L:
        lan0, lan1 = L.add_lan("lan0"), L.add_lan("lan1")
        ws = L.add_host("ws")
        ws.add_adapter(lan0, ["192.168.50.1/24", "192.168.50.2/24"], name="eth0")
        ws.add_adapter(lan1, ["10.60.0.1/8"], name="eth1")
        ws.default_route(dev="eth0")

        with ws.capture("eth0", "igmp") as cap0, ws.capture("eth1", "igmp") as cap1:
            probe = ProbeProcess(ws)
            probe.wait_for(lambda e: e["event"] == "ready")
            probe.settle(0.5)
            # The kernel's own IGMPv3 reports for the joins go out as well.
            startup = cap0.fields("igmp.type == 0x12", "ip.src", "ip.dst", "ip.ttl", "igmp.version",
                                  "igmp.type", "igmp.maddr", "igmp.checksum.status")
            c.eq("start-up report, dissected", startup,
                 [("192.168.50.1", GROUP, "1", "1", "0x12", GROUP, "1")])  # checksum status 1: good
            c.eq("start-up report chooses no second interface", cap1.fields("igmp.type == 0x12", "ip.src"),
                 [])

        with ws.capture("eth0", "igmp") as cap0, ws.capture("eth1", "igmp") as cap1:
            probe.command("igmp")
            probe.settle(0.5)  # a capture stopped right after a frame now and then loses it
            c.eq("report on eth0 from its first address",
                 cap0.fields("igmp.type == 0x12", "ip.src", "igmp.maddr"),
                 [("192.168.50.1", GROUP)])
            c.eq("report on eth1", cap1.fields("igmp.type == 0x12", "ip.src", "igmp.maddr"),
                 [("10.60.0.1", GROUP)])

        probe.command("neigh-add 192.168.50.77 02:00:00:00:00:77")
        shown = ws.ip("-4", "neigh", "show", "192.168.50.77").stdout.split()
        c.eq("a neighbour entry on the adapter where the address is on-link only", sorted(
            (shown[i + 2], shown[i + 4]) for i, w in enumerate(shown) if w == "192.168.50.77"),
            [("eth0", "02:00:00:00:00:77")])
        c.eq("the entry is permanent and the helper's", shown.count("PERMANENT"), 1)
        c.eq("tagged", "proto 202" in ws.ip("-4", "neigh", "show", "192.168.50.77").stdout, True)
        probe.command("neigh-del 192.168.50.77")
        c.eq("neighbour entries removed", ws.ip("neigh", "show", "192.168.50.77").stdout, "")
        c.eq("exit", probe.close(), 0)

        # Another program holds the base port without address reuse.
        holder = ws.socket()
        holder.bind(("0.0.0.0", P))
        second = ProbeProcess(ws)
        box = second.wait_for(lambda e: e["event"] == "box" and "opened" in e["text"])
        c.eq("port held", (box["text"], box["caption"]), ("The Corvane has opened.", "Error"))
        c.eq("no broadcast socket of the three addresses binds either",
             [b["text"] for b in second.take("box")], ["Bind socket error"] * 3)
        c.eq("start-up ends", second.proc.wait(10), 2)
        holder.close()
    c.done()


if __name__ == "__main__":
    main()
