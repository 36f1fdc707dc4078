"""The firmware upgrade in the network lab: a workstation and one namespace
per switch on one LAN, each switch's adapter carrying the MAC of its header
(the static neighbour entries bind the switch's address to that MAC).

``FirmwareLab(switches)`` is a context manager; every switch is a dict with
``ip`` and ``mac`` and optionally ``sim_args`` (options of the simulator's
firmware side), ``fleet`` (more fleet keys), ``tftpd`` (True: tftpd-hpa
serves port 69 of that switch and the simulator's TFTP side is off;
"atftpd": atftpd does) and ``relay`` (options of tftp_relay.py: the server
then listens on the switch's loopback and the relay on its address, port 69,
between the two).
Inside it:

    lab.upgrade(path, ips, password="admin", timeout=300) -> (exit code, lines)
                            (corvane-cli upgrade; its standard output and error)
    lab.spawn_upgrade(path, ips) -> the running corvane-cli upgrade
    lab.received(ip)        -> bytes the switch's TFTP server stored, or None
    lab.source_folder(ip)   -> where to write the files to upgrade it with
    lab.syslog_lines()      -> the lines of the workstation's syslog.log
    lab.drop_tftp(percent)  -> drops that share of TFTP datagrams on the bridge
    lab.neigh(ip)           -> the workstation's "ip neigh" line for the address
    lab.ensure_tftpd(ip)    -> starts tftpd-hpa again if it has ended (True then)
    lab.tftpd_children(ip)  -> PIDs of the transfer processes tftpd-hpa has forked
    lab.relay_log(ip)       -> the relay's events (time, words); it stops
    lab.start_relay(ip, args) -> a relay with other options in its place

The utility runs as ``corvane-cli upgrade``, the window's workflow without a
window, with a configuration folder of its own; ``row_states(lines)`` reads
the State column of the table it prints at the end.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import fleet as fleetlib
import lab

HERE = os.path.dirname(os.path.abspath(__file__))
WS = "10.9.0.1"
PASSWORD = "admin"
# Capability bits 26 and 27: the waits come from the switch's record, so a
# run takes seconds rather than minutes.
FAST_WAITS = {"capabilities": [0x0C0003FF, 0, 0, 0], "initial_wait": 1, "total_wait": 20}


# atftpd as the lab's second TFTP server, unpacked by scripts/setup (installing
# it would remove tftpd-hpa); it serves only inside a lab.
ATFTPD = os.path.join(os.environ.get("CORVANE_SOURCE_DIR", os.path.join(HERE, "..", "..")),
                      "build", "peers", "atftpd", "usr", "sbin", "atftpd")


def have_atftpd():
    return os.access(ATFTPD, os.X_OK)


def program(name):
    return os.path.join(fleetlib.program_dir(), name)


def write_file(folder, name, size, seed=7):
    """A file of size bytes whose blocks all differ, so a swapped or repeated
    block shows."""
    path = os.path.join(folder, name)
    data = bytearray()
    n = seed
    while len(data) < size:
        n = (n * 1103515245 + 12345) & 0x7FFFFFFF
        data += n.to_bytes(4, "big")
    with open(path, "wb") as f:
        f.write(bytes(data[:size]))
    return path


class FirmwareLab:
    def __init__(self, switches):
        self.switches = switches

    def __enter__(self):
        lab.require_root()
        self.lab = lab.Lab()
        try:
            self._build()
        except BaseException:
            self.lab.teardown()
            raise
        return self

    def __exit__(self, *exc):
        self.lab.teardown()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _build(self):
        self.tmp = tempfile.mkdtemp(prefix="corvane-fw-")
        os.chmod(self.tmp, 0o755)
        self.cfg = os.path.join(self.tmp, "cfg")
        shutil.copytree(os.path.join(fleetlib.program_dir(), "cfg"), self.cfg)
        lan = self.lab.add_lan()
        self.ws = self.lab.add_host("ws")
        self.ws.add_adapter(lan, [f"{WS}/24"])
        self.hosts, self.sims, self.stores, self.tftpds = {}, {}, {}, {}
        self.tftpd_at, self.relays, self.servers = {}, {}, {}
        for i, sw in enumerate(self.switches):
            host = self.lab.add_host(f"sw{i}")
            host.add_adapter(lan, [f"{sw['ip']}/24"], mac=sw["mac"])
            store = os.path.join(self.tmp, f"store-{sw['ip']}")
            os.mkdir(store)
            os.chmod(store, 0o777)
            entry = {"ip": f"{sw['ip']}/24", "mac": sw["mac"], **FAST_WAITS, **sw.get("fleet", {})}
            args = ["--fw-dir", store, "--fw-restart-ms", "1500", *sw.get("sim_args", [])]
            self.hosts[sw["ip"]] = host
            self.stores[sw["ip"]] = store
            if sw.get("tftpd") or "relay" in sw:
                args += ["--fw-tftp", "off"]
                self.tftpd_at[sw["ip"]] = "127.0.0.1" if "relay" in sw else sw["ip"]
                self.servers[sw["ip"]] = "atftpd" if sw.get("tftpd") == "atftpd" else "tftpd-hpa"
                self._tftpd(host, sw["ip"], store)
            if "relay" in sw:
                self.start_relay(sw["ip"], sw["relay"])
            fleet = {"defaults": {"password": PASSWORD, "trap": WS, "firmware": "1.00.00"},
                     "switches": [entry]}
            self.sims[sw["ip"]] = fleetlib.SwitchSim.start(host, fleet, extra_args=args)

    def start_relay(self, ip, args):
        """(Re)starts the relay in front of the switch's server with these
        options. Its events go to a file, which no pipe's size limits."""
        if ip in self.relays:
            self.relay_log(ip)
        path = os.path.join(self.tmp, f"relay-{ip}.log")
        with open(path, "w") as out:
            self.relays[ip] = (self.hosts[ip].spawn(
                [sys.executable, os.path.join(HERE, "tftp_relay.py"), "--listen", ip, *args],
                stdout=out), path)
        deadline = time.monotonic() + 10
        while True:
            with open(path) as f:
                if "ready" in f.read():
                    break
            assert time.monotonic() < deadline, "the relay did not start"
            time.sleep(0.02)

    def _tftpd(self, host, ip, store):
        # The utility names its full local path; the rule keeps the last part.
        rules = os.path.join(self.tmp, f"map-{ip}")
        if self.servers[ip] == "atftpd":
            # atftpd maps no name of a write request: a full path must lie in
            # its folder (see source_folder).
            self.tftpds[ip] = host.spawn(
                [ATFTPD, "--daemon", "--no-fork", "--user", "root", "--group", "root",
                 "--bind-address", self.tftpd_at[ip], "--port", "69", "--logfile", "/dev/null",
                 store], stderr=subprocess.DEVNULL)
            return
        with open(rules, "w") as f:
            f.write("r ^.*/\n")
        self.tftpds[ip] = host.spawn(["in.tftpd", "-L", "-c", "-u", "root", "-s", store, "-m",
                                      rules, "-a", f"{self.tftpd_at[ip]}:69"],
                                     stderr=subprocess.DEVNULL)

    def source_folder(self, ip):
        """Where a test keeps the files it upgrades the switch with. atftpd
        writes a file where the request's full path names it, which must be
        in its own folder: the source itself then, replaced by what arrives
        (the utility has read it whole before it sends a block)."""
        return self.stores[ip] if self.servers.get(ip) == "atftpd" else self.tmp

    def ensure_tftpd(self, ip):
        """Starts tftpd-hpa again when its listening process has ended; True
        when it had to."""
        if self.tftpds[ip].poll() is None:
            return False
        self._tftpd(self.hosts[ip], ip, self.stores[ip])
        return True

    def cli_argv(self, path, ips):
        return [program("corvane-cli"), "--cfg", self.cfg, "upgrade", "--wait", "1.5",
                "--password-stdin", "--firmware", path, *ips]

    def env(self):
        """TMPDIR and a runtime folder of the lab's own: the one-instance
        rule of the utility is then checked among this lab's runs, never
        against another utility."""
        runtime = os.path.join(self.tmp, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        return dict(os.environ, TMPDIR=self.tmp, XDG_RUNTIME_DIR=runtime)

    def upgrade(self, path, ips, password=PASSWORD, timeout=300):
        res = self.ws.run(self.cli_argv(path, ips), timeout=timeout, capture_output=True,
                          text=True, input=password + "\n", start_new_session=True,
                          env=self.env())
        return res.returncode, res.stdout.splitlines() + res.stderr.splitlines()

    def spawn_upgrade(self, path, ips, password=PASSWORD, stderr=None):
        proc = self.ws.spawn(self.cli_argv(path, ips), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=stderr, text=True,
                             start_new_session=True, env=self.env())
        proc.stdin.write(password + "\n")
        proc.stdin.close()
        proc.stdin = None  # so that communicate() leaves it alone
        return proc

    def tftpd_children(self, ip):
        parent = str(self.tftpds[ip].pid)
        children = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[1] == parent:
                children.append(int(pid))
        return children

    def relay_log(self, ip):
        """[(monotonic time, event words)] of the relay, which stops."""
        proc, path = self.relays.pop(ip)
        proc.terminate()
        proc.wait(timeout=10)
        with open(path) as f:
            return [(float(line.split()[0]), line.split()[1:]) for line in f if line.strip()]

    def received(self, ip, name=None):
        """What the switch's TFTP server stored: the simulator keeps <ip>.bin,
        tftpd-hpa the last part of the requested name."""
        path = os.path.join(self.stores[ip], name or f"{ip}.bin")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def syslog_lines(self):
        path = os.path.join(self.cfg, "syslog.log")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            return f.read().split(b"\r\n")[:-1]

    def drop_tftp(self, percent):
        """Drops TFTP datagrams both ways where the bridge forwards them (the
        management traffic passes): the ones to and from port 64517."""
        rules = f"""
table bridge fwloss {{
    chain lossy {{
        type filter hook forward priority 0;
        udp sport 64517 numgen random mod 100 < {percent} drop
        udp dport 64517 numgen random mod 100 < {percent} drop
    }}
}}
"""
        subprocess.run(["ip", "netns", "exec", self.lab.hub, "nft", "-f", "-"], input=rules,
                       text=True, check=True)

    def neigh(self, ip):
        return self.ws.ip("neigh", "show", ip).stdout.strip()


def row_states(lines):
    """The State cell of every row of the table printed at the end, by the
    row's IP address (the table keeps the order of the main window's rows, not
    of the arguments); {} when there is no table."""
    heads = [i for i, line in enumerate(lines) if line.startswith("Index") and "State" in line]
    if not heads:
        return {}
    head = lines[heads[-1]]
    ip_at, ip_end, at = head.index("IP Address"), head.index("MAC Address"), head.index("State")
    states = {}
    for line in lines[heads[-1] + 1:]:
        if not line.split(" ", 1)[0].isdigit():
            break
        states[line[ip_at:ip_end].strip()] = line[at:].strip()
    return states


def progress_lines(lines, ip):
    """The progress texts printed for a switch ("Complete...n/n bytes", ...)."""
    prefix = ip + ": "
    return [line[len(prefix):] for line in lines if line.startswith(prefix)]
