"""A private LAN of network namespaces for end-to-end tests (root only).

Every lab lives in namespaces of its own: one hidden *hub* namespace holds the
bridges (one per LAN), and every host (the workstation, one or several
switches) is a namespace joined to a bridge by a veth pair. The hub has no
link to the host's own namespace and no namespace gets a route to anything
but the lab LANs, so nothing a test sends can leave the lab.

Names carry a per-run prefix (``cvl<pid>x<n>-``) so that concurrent runs never
collide; a crashed run's leftovers are removed by ``cleanup_stale()`` (called
by every new ``Lab``) once its process is gone.

Typical use::

    import lab
    lab.require_root()                      # exit 77 (skip) when not root
    with lab.Lab() as L:
        lan = L.add_lan("lan0")
        ws = L.add_host("ws")
        eth0 = ws.add_adapter(lan, ["10.9.0.1/24", "10.9.0.2/24"], name="eth0")
        sw = L.add_host("sw")
        sw.add_adapter(lan, ["10.9.0.10/24"])
        ws.sysctl("net.ipv4.conf.all.rp_filter", 0)
        ws.run(["python3", "client.py"], check=True)
        sim = sw.spawn(["corvane-switch-sim", "fleet.json"], stdin=PIPE, stdout=PIPE)
        eth0.add_address("10.9.1.1/16"); eth0.set_mask("10.9.1.1", 24)
        eth0.replace_address("10.9.0.2/24", "10.9.0.3/24"); eth0.rename("lan")
        with ws.capture("eth0", "udp") as cap: ...
        rows = cap.fields("udp.dstport == 5002", "ip.src", "udp.length")
    # __exit__ (also on an exception), atexit and SIGTERM/SIGINT tear it down

API:

``require_root()``
    Prints why and exits 77 when not root or when ``ip netns`` cannot work.
``Lab(keep=False, prefix=None)``
    Context manager; ``keep`` leaves the lab standing after the run (a lab
    for people, removed later by ``remove_namespaces(prefix)``).
    ``add_lan(label) -> Lan``; ``add_host(label, sysctls=None) -> Host``; ``teardown()`` (idempotent) ends every spawned process by its
    PID, then any other process left inside the lab's namespaces, then deletes
    the namespaces (which removes their links and bridges). ``leftovers()``
    lists the namespaces of this lab that still exist.
``Host`` (one namespace, ``host.netns`` is its name)
    ``add_adapter(lan, addresses=(), name=None, mac=None) -> Adapter``;
    ``default_route(via=None, dev=None)``; ``sysctl(key, value)``;
    ``run(argv, check=False, timeout=30, **kw) -> CompletedProcess`` (text
    mode, output captured unless given); ``spawn(argv, **kw) -> Popen``
    (ended at teardown; stdin defaults to DEVNULL); ``ip(*args)`` runs ``ip``
    inside the namespace; ``capture(iface, bpf=None) -> Capture``;
    ``addresses(iface=None) -> list of "a.b.c.d/len"``; ``socket(family=AF_INET,
    type=SOCK_DGRAM) -> socket.socket`` created inside the namespace (it stays
    there, so a test drives the lab's traffic directly); ``entered()`` is a
    context manager that moves the calling thread into the namespace.
``Adapter`` (the host end of a veth pair; ``name``, ``mac``, ``host``)
    ``add_address(cidr)``, ``remove_address(cidr)``, ``replace_address(old,
    new)``, ``set_mask(address, prefixlen)`` (the same address, new prefix,
    in one netlink replace where possible), ``rename(new)`` (takes the link
    down and up again), ``set_up(bool)``, ``index()``.
``Capture``
    A tshark capture started inside the namespace; ``stop()`` ends it and
    returns the pcap path; ``fields(display_filter, *fields)`` reads the file
    back as a list of tuples of field texts.
"""

import atexit
import contextlib
import ctypes
import itertools
import json
import os
import re
import signal
import socket as _socket
import subprocess
import sys
import tempfile
import time
import weakref

FAMILY = "cvl"
_counter = itertools.count()
_live = weakref.WeakSet()
_handlers_installed = False


def _ip(*args, netns=None, check=True):
    argv = ["ip"]
    if netns:
        argv += ["-n", netns]
    argv += [str(a) for a in args]
    res = subprocess.run(argv, capture_output=True, text=True)
    if check and res.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: {res.stderr.strip()}")
    return res


_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def _setns(fd):
    if _libc.setns(fd, _CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, os.strerror(err))


def require_root():
    """Exit 77 (CTest's skip code) with a reason when a lab cannot be built."""
    if os.geteuid() != 0:
        print("lab: skipped: network namespaces need root", file=sys.stderr)
        sys.exit(77)
    probe = f"{FAMILY}{os.getpid()}probe"
    res = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
    if res.returncode != 0:
        print(f"lab: skipped: ip netns unavailable: {res.stderr.strip()}", file=sys.stderr)
        sys.exit(77)
    subprocess.run(["ip", "netns", "del", probe], capture_output=True)


def _netns_names():
    res = subprocess.run(["ip", "-j", "netns", "list"], capture_output=True, text=True)
    if res.returncode != 0 or not res.stdout.strip():
        return []
    return [e["name"] for e in json.loads(res.stdout)]


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _kill_netns_processes(netns):
    """Ends the processes left inside one of our namespaces, each by its PID."""
    res = subprocess.run(["ip", "netns", "pids", netns], capture_output=True, text=True)
    pids = [int(p) for p in res.stdout.split()] if res.returncode == 0 else []
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 2
        while pids and time.monotonic() < deadline:
            pids = [p for p in pids if _pid_alive(p)]
            time.sleep(0.02)
        if not pids:
            return


def cleanup_stale():
    """Removes the namespaces of lab runs whose process no longer exists."""
    pattern = re.compile(rf"^{FAMILY}(\d+)x\d+-")
    for name in _netns_names():
        m = pattern.match(name)
        if m and not _pid_alive(int(m.group(1))):
            _kill_netns_processes(name)
            subprocess.run(["ip", "netns", "del", name], capture_output=True)


def remove_namespaces(prefix):
    """Removes every namespace whose name starts with prefix, and its processes."""
    for name in _netns_names():
        if name.startswith(prefix):
            _kill_netns_processes(name)
            subprocess.run(["ip", "netns", "del", name], capture_output=True)


def _teardown_all():
    for lab in list(_live):
        lab.teardown()


def _on_signal(signum, _frame):
    _teardown_all()
    sys.exit(128 + signum)


def _install_handlers():
    global _handlers_installed
    if _handlers_installed:
        return
    _handlers_installed = True
    atexit.register(_teardown_all)
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, _on_signal)


class Capture:
    """tshark inside a namespace, writing a pcap file until stopped."""

    def __init__(self, host, iface, bpf=None):
        fd, self.path = tempfile.mkstemp(prefix=f"{host.lab.prefix}cap-", suffix=".pcap")
        os.close(fd)
        os.chmod(self.path, 0o666)
        argv = ["tshark", "-q", "-n", "-i", iface, "-w", self.path]
        if bpf:
            argv += ["-f", bpf]
        self.proc = host.spawn(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self._wait_started()

    def _wait_started(self):
        # tshark reports "Capturing on 'eth0'" once the interface is open;
        # packets sent before that would be missed.
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            line = self.proc.stderr.readline()
            if not line:
                break
            if "Capturing on" in line:
                # dumpcap reports the interface a moment before its filter is
                # live; the file header comes with it. Frames sent in between
                # would be missed, so wait for the header and then a little.
                while os.path.getsize(self.path) == 0 and time.monotonic() < deadline:
                    time.sleep(0.02)
                time.sleep(0.3)
                return
        raise RuntimeError("tshark did not start capturing")

    def stop(self):
        if self.proc.poll() is None:
            time.sleep(0.6)  # let the last frames reach the file (0.2 s lost one now and then)
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.path

    def fields(self, display_filter, *fields):
        self.stop()
        argv = ["tshark", "-n", "-r", self.path, "-T", "fields", "-E", "separator=\t"]
        if display_filter:
            argv += ["-Y", display_filter]
        for f in fields:
            argv += ["-e", f]
        res = subprocess.run(argv, capture_output=True, text=True, check=True)
        return [tuple(line.split("\t")) for line in res.stdout.splitlines()]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def remove(self):
        self.stop()
        if os.path.exists(self.path):
            os.unlink(self.path)


class Lan:
    """One bridge inside the hub namespace."""

    def __init__(self, lab, label, bridge):
        self.lab, self.label, self.bridge = lab, label, bridge


class Adapter:
    """The namespace end of a veth pair whose other end sits on a bridge."""

    def __init__(self, host, name, lan):
        self.host, self.name, self.lan = host, name, lan

    @property
    def mac(self):
        return self.host._link_info(self.name)["address"]

    def index(self):
        return self.host._link_info(self.name)["ifindex"]

    def add_address(self, cidr):
        self.host.ip("addr", "add", cidr, "dev", self.name)

    def remove_address(self, cidr):
        self.host.ip("addr", "del", cidr, "dev", self.name)

    def replace_address(self, old, new):
        self.remove_address(old)
        self.add_address(new)

    def set_mask(self, address, prefixlen):
        # The kernel keys an address by (address, prefix): a new prefix means
        # delete and add, which the adapter enumeration sees as one change.
        for cidr in self.host.addresses(self.name):
            if cidr.split("/")[0] == address:
                self.remove_address(cidr)
        self.add_address(f"{address}/{prefixlen}")

    def rename(self, new):
        self.host.ip("link", "set", "dev", self.name, "down")
        self.host.ip("link", "set", "dev", self.name, "name", new)
        self.name = new
        self.host.ip("link", "set", "dev", self.name, "up")

    def set_up(self, up=True):
        self.host.ip("link", "set", "dev", self.name, "up" if up else "down")


class Host:
    """One namespace of the lab: the workstation or a switch."""

    def __init__(self, lab, label, netns):
        self.lab, self.label, self.netns = lab, label, netns
        self.adapters = []

    def ip(self, *args, check=True):
        return _ip(*args, netns=self.netns, check=check)

    def _link_info(self, name):
        res = self.ip("-j", "link", "show", "dev", name)
        return json.loads(res.stdout)[0]

    def add_adapter(self, lan, addresses=(), name=None, mac=None):
        name = name or f"eth{len(self.adapters)}"
        peer = f"p{next(self.lab._ports)}"
        hub = self.lab.hub
        _ip("link", "add", peer, "type", "veth", "peer", "name", name, "netns", self.netns, netns=hub)
        _ip("link", "set", peer, "master", lan.bridge, "up", netns=hub)
        if mac:
            self.ip("link", "set", "dev", name, "address", mac)
        adapter = Adapter(self, name, lan)
        for cidr in addresses:
            adapter.add_address(cidr)
        adapter.set_up(True)
        self.adapters.append(adapter)
        return adapter

    def addresses(self, iface=None):
        args = ["-j", "-4", "addr", "show"] + (["dev", iface] if iface else [])
        out = []
        for link in json.loads(self.ip(*args).stdout or "[]"):
            if link["ifname"] == "lo":
                continue
            for a in link.get("addr_info", []):
                out.append(f"{a['local']}/{a['prefixlen']}")
        return out

    def default_route(self, via=None, dev=None):
        args = ["route", "replace", "default"]
        if via:
            args += ["via", via]
        if dev:
            args += ["dev", dev]
        self.ip(*args)

    def sysctl(self, key, value):
        self.run(["sysctl", "-q", "-w", f"{key}={value}"], check=True)

    def _argv(self, argv):
        return ["ip", "netns", "exec", self.netns] + [str(a) for a in argv]

    def run(self, argv, check=False, timeout=30, **kw):
        if "stdout" not in kw and "stderr" not in kw and "capture_output" not in kw:
            kw["capture_output"] = True
        kw.setdefault("text", True)
        return subprocess.run(self._argv(argv), check=check, timeout=timeout, **kw)

    def spawn(self, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        # ip netns exec replaces itself by the command, so the PID is the command's.
        proc = subprocess.Popen(self._argv(argv), **kw)
        self.lab._procs.append(proc)
        return proc

    @contextlib.contextmanager
    def entered(self):
        """Runs the body with the calling thread inside this namespace."""
        with open("/proc/thread-self/ns/net") as home, open(f"/run/netns/{self.netns}") as target:
            _setns(target.fileno())
            try:
                yield self
            finally:
                _setns(home.fileno())

    def socket(self, family=_socket.AF_INET, type=_socket.SOCK_DGRAM):
        with self.entered():
            return _socket.socket(family, type)

    def capture(self, iface, bpf=None):
        cap = Capture(self, iface, bpf)
        self.lab._captures.append(cap)
        return cap


class Lab:
    """A private LAN; see the module documentation."""

    def __init__(self, keep=False, prefix=None):
        cleanup_stale()
        _install_handlers()
        self.prefix = prefix or f"{FAMILY}{os.getpid()}x{next(_counter)}-"
        self.keep = keep
        self._procs, self._captures, self._netns = [], [], []
        self._ports = itertools.count()
        self._bridges = itertools.count()
        self._down = False
        _live.add(self)
        self.hub = self._add_netns("hub")
        # The bridges are plain wires: frames crossing them skip iptables.
        subprocess.run(
            ["ip", "netns", "exec", self.hub, "sysctl", "-q", "-w", "net.bridge.bridge-nf-call-iptables=0",
             "net.bridge.bridge-nf-call-arptables=0"],
            capture_output=True,
        )

    def _add_netns(self, label):
        name = self.prefix + label
        _ip("netns", "add", name)
        self._netns.append(name)
        _ip("link", "set", "lo", "up", netns=name)
        # IPv4 only: no router solicitations or neighbour discovery in captures.
        subprocess.run(
            ["ip", "netns", "exec", name, "sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1",
             "net.ipv6.conf.default.disable_ipv6=1"],
            capture_output=True,
        )
        return name

    def add_lan(self, label="lan"):
        bridge = f"br{next(self._bridges)}"
        _ip("link", "add", bridge, "type", "bridge", netns=self.hub)
        # No STP delay, no multicast snooping: every group datagram floods.
        _ip("link", "set", bridge, "type", "bridge", "forward_delay", 0, "mcast_snooping", 0, netns=self.hub)
        _ip("link", "set", bridge, "up", netns=self.hub)
        return Lan(self, label, bridge)

    def add_host(self, label, sysctls=None):
        host = Host(self, label, self._add_netns(label))
        for key, value in (sysctls or {}).items():
            host.sysctl(key, value)
        return host

    def leftovers(self):
        mine = set(self._netns)
        return [n for n in _netns_names() if n in mine]

    def teardown(self):
        if self._down or self.keep:
            return
        self._down = True
        for proc in reversed(self._procs):
            _end_process(proc)
        for cap in self._captures:
            if os.path.exists(cap.path):
                os.unlink(cap.path)
        for name in reversed(self._netns):
            _kill_netns_processes(name)
            subprocess.run(["ip", "netns", "del", name], capture_output=True)
        _live.discard(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.teardown()
        return False


def _end_process(proc):
    if proc.poll() is not None:
        return
    try:
        proc.terminate()
        proc.wait(3)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    except ProcessLookupError:
        pass
