"""The Debian package, installed on this machine as an operator would.

The package comes from two builds of the same tree by scripts/package
(dpkg-buildpackage): the two .deb files named by CORVANE_DEBS, which
scripts/test builds, or two builds made here. Both must be byte-identical,
and package_checks.py's lints pass on them. Then the package is installed
with apt-get, and a user of its own in the group corvane works with it
inside the lab:

- only the network helper carries capabilities (getcap over every installed
  file), root:corvane 0750;
- corvane-cli discover from /usr/bin finds the fleet and seeds the user's
  folder; a user outside the group finds it too and is told once which steps
  are skipped and to join the group; while corvane-cli watch and the window of the desktop entry's Exec
  line run, their processes show CapEff 0 and the group reports still leave
  every adapter; the window's -platformpluginpath plugin folder of the user
  is loaded by no process with a capability;
- an upgrade keeps an administrator's PERMANENT neighbour entry, naming it
  on standard error, and kill -9 of corvane-cli mid-upgrade leaves no entry;
- purge with an administrator's dpkg-statoverride naming the group leaves
  dpkg able to install another package; the group stays (it is always
  kept), nothing else of the package does, the user's folder stays.

The package is purged, the override removed, the user deleted and the
group too when the test brought it, in a finally, so a failing run leaves
none of them behind. Needs root; exits 77
otherwise, and when the package is already installed (someone's own
installation is never touched).
"""

import grp
import os
import pwd
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import engine_lab
import firmware_lab as fw
import lab
import package_checks

PACKAGE = "corvane-utility"
GROUP = "corvane"
HELPER = "/usr/libexec/corvane-utility/corvane-net-helper"
DESKTOP = "/usr/share/applications/com.ostrel.CorvaneUtility.desktop"
UNIT = "corvane-watch.service"
SUBNET = "10.9.0"
SECOND = "10.61.0.1"  # the workstation's second adapter
DISCOVERY = (40, 466)  # button 1007 of the fixed 781 x 541 layout
CLOSE = (761, 23)      # button 1009
STATUS_LINE = "781x30+0+504"  # the status line below the list
NETWORK_CAPS = (1 << 12) | (1 << 13)  # CAP_NET_ADMIN, CAP_NET_RAW
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300"]
ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

FLEET = {"defaults": {"password": fw.PASSWORD, "trap": engine_lab.WS, "gateway": f"{SUBNET}.254",
                      **fw.FAST_WAITS},
         "switches": [dict(ip=f"{SUBNET}.10/24", count=4, system_name="pkg-{n}",
                           interface_version=4)]}

checks = package_checks.Checks()
check = checks.check


def run(argv, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("env", ENV)
    return subprocess.run(argv, **kw)


def package_state():
    """dpkg's status word of the package ("installed", "config-files", ...), or ""."""
    res = run(["dpkg-query", "-W", "-f=${Status}", PACKAGE])
    words = res.stdout.split()
    return words[-1] if res.returncode == 0 and words and words[-1] != "not-installed" else ""


def built_packages(tmp):
    """The two builds' .deb files: CORVANE_DEBS, or two made now."""
    given = os.environ.get("CORVANE_DEBS", "").split()
    if len(given) == 2:
        return given
    debs = []
    for n in ("first", "second"):
        out = os.path.join(tmp, n)
        res = run([os.path.join(SOURCE, "scripts", "package"), out], timeout=3600)
        if not check(f"scripts/package builds the {n} package", res.returncode == 0,
                     res.stdout + res.stderr):
            return None
        debs.append(res.stdout.split()[-1])
    return debs


def package_paths(deb):
    """Every file and folder the package holds, as installed paths."""
    res = run(["dpkg-deb", "--fsys-tarfile", deb], text=False)
    listing = subprocess.run(["tar", "-t"], input=res.stdout, capture_output=True, check=True)
    return [p.decode()[1:].rstrip("/") for p in listing.stdout.splitlines() if p.decode() != "./"]


def status_of(pid):
    with open(f"/proc/{pid}/status") as f:
        return dict(line.split(":\t", 1) for line in f.read().splitlines() if ":\t" in line)


def capabilities_of(pid):
    return int(status_of(pid)["CapEff"], 16)


def processes(exe, uid):
    """PIDs of the processes running exe as uid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") == exe and \
                    status_of(entry)["Uid"].split()[0] == str(uid):
                found.append(int(entry))
        except OSError:
            continue
    return found


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(p) for p in f.read().split()]


def wait_for(pred, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


def check_installation(paths):
    check("the group corvane exists", any(g.gr_name == GROUP for g in grp.getgrall()))
    st = os.stat(HELPER)
    check(f"{HELPER} is root:corvane 0750", st.st_uid == 0 and
          grp.getgrgid(st.st_gid).gr_name == GROUP and (st.st_mode & 0o7777) == 0o750,
          oct(st.st_mode))
    files = [p for p in paths if os.path.isfile(p) and not os.path.islink(p)]
    capable = [line for line in run(["getcap", *files]).stdout.splitlines() if line.strip()]
    check("only the helper carries capabilities (getcap over the installed files)",
          capable == [f"{HELPER} cap_net_admin,cap_net_raw=ep"], capable)
    check("no capable copies of the programs",
          os.listdir(os.path.dirname(HELPER)) == ["corvane-net-helper"])
    for program in ("corvane-utility", "corvane-cli", "corvane-ecf"):
        check(f"/usr/bin/{program} is 0755", (os.stat(f"/usr/bin/{program}").st_mode & 0o7777) == 0o755)
    wants = [os.path.join(d, UNIT) for d in
             ("/etc/systemd/system/multi-user.target.wants", "/etc/systemd/system")]
    check("the watch unit is shipped and not enabled",
          os.path.exists(f"/lib/systemd/system/{UNIT}") and not any(map(os.path.lexists, wants)))
    check("bash completion for corvane-cli is installed",
          os.path.exists("/usr/share/bash-completion/completions/corvane-cli"))
    if shutil.which("tshark"):
        plugins = run(["tshark", "-G", "plugins"]).stdout
        check("tshark loads the installed dissector", "corvane.lua" in plugins, plugins)


class Operator:
    """The test's user, a member of corvane, inside the lab's workstation."""

    def __init__(self, work, name):
        self.work, self.name = work, name
        entry = pwd.getpwnam(name)
        self.home, self.uid = entry.pw_dir, entry.pw_uid
        self.folder = os.path.join(self.home, ".config/corvane-utility/cfg")
        self.runtime = os.path.join(self.home, "run")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        os.chown(self.runtime, entry.pw_uid, entry.pw_gid)
        self.display = None

    def argv(self, argv, extra_env=()):
        # runuser sets the user's groups from /etc/group, so corvane is among
        # them; env -i leaves nothing of root's environment behind.
        env = ["HOME=" + self.home, "USER=" + self.name, "PATH=/usr/bin:/bin",
               "TMPDIR=" + self.runtime, "XDG_RUNTIME_DIR=" + self.runtime]
        if self.display:
            env += ["DISPLAY=" + self.display, "QT_QPA_PLATFORM=xcb"]
        return ["runuser", "-u", self.name, "--", "env", "-i", *env, *extra_env, *argv]

    def run(self, argv, timeout=60, **kw):
        return self.work.ws.run(self.argv(argv), timeout=timeout, **kw)

    def spawn(self, argv, extra_env=(), **kw):
        kw.setdefault("stdout", subprocess.DEVNULL)
        return self.work.ws.spawn(self.argv(argv, extra_env), **kw)

    def write(self, name, data):
        path = os.path.join(self.home, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, self.uid, -1)
        return path


def check_cli(op, states, seed):
    res = op.run(["corvane-cli", "--help"])
    check("corvane-cli --help names the user's folder",
          res.returncode == 0 and f"Configuration folder in use: {op.folder} (this user's)" in res.stdout,
          res.stdout + res.stderr)
    res = op.run(["corvane-cli", "discover", "--wait", "3"])
    check("corvane-cli discover from /usr/bin finds the fleet",
          res.returncode == 0 and all(ip in res.stdout for ip in states), res.stdout + res.stderr)
    check("a member is told of no skipped step", "skipped" not in res.stderr, res.stderr)
    path = os.path.join(op.folder, "define.ecf")
    check("the first start made the folder in the user's home and seeded define.ecf",
          os.path.exists(path) and os.stat(path).st_uid == op.uid and open(path, "rb").read() == seed)


def check_outsider(work, seed):
    """Someone outside the group: the same work, and one line with the fix."""
    folder = tempfile.mkdtemp(prefix="corvane-outsider-")
    try:
        os.chmod(folder, 0o777)
        with open(os.path.join(folder, "define.ecf"), "wb") as f:
            f.write(seed)
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700)
        os.chown(runtime, 65534, 65534)
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        res = work.ws.run([*nobody, "env", "-i", f"XDG_RUNTIME_DIR={runtime}", "/usr/bin/corvane-cli",
                           "--cfg", folder, "discover", "--wait", "2"], timeout=60)
        check("a user outside the group still discovers the fleet",
              res.returncode == 0 and f"{SUBNET}.10" in res.stdout, res.stdout + res.stderr)
        notices = [line for line in res.stderr.splitlines() if "are skipped" in line]
        check("and is told once what is skipped and to join the group",
              len(notices) == 1 and f"{HELPER} cannot be started (Permission denied)" in notices[0]
              and notices[0].endswith("sudo adduser $USER corvane, then log in again"), res.stderr)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def short_report_interval(op):
    """The user's define.ecf with group reports every 2 s, written by corvane-ecf."""
    plain = op.run(["corvane-ecf", "decode", os.path.join(op.folder, "define.ecf")]).stdout
    plain = plain.replace("strlen_multi_timer=3", "strlen_multi_timer=1").replace(
        "multicast_timer=120", "multicast_timer=2")
    text = op.write("define.txt", plain.encode())
    res = op.run(["corvane-ecf", "encode", text, os.path.join(op.folder, "define.ecf")])
    check("corvane-ecf writes a define.ecf with 2 s group reports", res.returncode == 0, res.stderr)


def check_helper_of(pid, who):
    """The helper started by the process pid: the only one with capabilities."""
    helpers = wait_for(lambda: [c for c in children(pid)
                                if os.readlink(f"/proc/{c}/exe") == HELPER], 10)
    if not check(f"{who} started the network helper", len(helpers) == 1, children(pid)):
        return None
    check(f"{who}'s helper holds exactly CAP_NET_ADMIN and CAP_NET_RAW",
          capabilities_of(helpers[0]) == NETWORK_CAPS, status_of(helpers[0]).get("CapEff"))
    return helpers[0]


def check_watch(op, work, seed):
    short_report_interval(op)
    first = work.ws.adapters[0].name
    with work.ws.capture(first, "igmp") as cap0, work.ws.capture("eth1", "igmp") as cap1:
        watch = op.spawn(["corvane-cli", "watch", "--for", "7"])
        pids = wait_for(lambda: processes("/usr/bin/corvane-cli", op.uid), 10)
        if check("corvane-cli watch runs as the member", len(pids) == 1, pids):
            check("corvane-cli watch holds no capability", capabilities_of(pids[0]) == 0,
                  status_of(pids[0]).get("CapEff"))
            check_helper_of(pids[0], "corvane-cli watch")
        watch.wait(30)
        reports0 = cap0.fields("igmp.type == 0x12", "ip.src", "igmp.maddr")
        reports1 = cap1.fields("igmp.type == 0x12", "ip.src", "igmp.maddr")
    group = "239.192.100.200"
    check(f"group reports leave {first}", (engine_lab.WS, group) in reports0, reports0)
    check("group reports leave eth1", (SECOND, group) in reports1, reports1)
    with open(os.path.join(op.folder, "define.ecf"), "wb") as f:
        f.write(seed)


class Screen:
    def __init__(self, op):
        self.op = op
        read, write = os.pipe()
        self.xvfb = op.work.ws.spawn(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                                      "-screen", "0", "1024x768x24"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)

    def tool(self, *args, text=True):
        return self.op.work.ws.run([*map(str, args)], env=self.env, text=text, timeout=20)

    def window(self, timeout=20):
        return wait_for(lambda: (self.tool("xdotool", "search", "--onlyvisible", "--name",
                                           "^Corvane Utility$").stdout.split() or [None])[0],
                        timeout, step=0.2)

    def click(self, wid, at):
        self.tool("xdotool", "mousemove", "--window", wid, at[0], at[1])
        time.sleep(0.1)
        self.tool("xdotool", "click", "1")

    def status_line(self, wid):
        shot = self.tool("import", "-window", wid, "png:-", text=False).stdout
        big = subprocess.run(["convert", "png:-", "-crop", STATUS_LINE, "-resize", "400%", "png:-"],
                             input=shot, capture_output=True).stdout
        ocr = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "7"], input=big,
                             capture_output=True)
        return " ".join(ocr.stdout.decode(errors="replace").split())


def user_plugin_folder(op):
    """A platform plugin folder of the user's, holding a copy of the system's
    xcb plugin: code of the user's choosing, loaded by Qt from there."""
    system = subprocess.run(["find", "/usr/lib", "-path", "*qt6/plugins/platforms/libqxcb.so"],
                            capture_output=True, text=True).stdout.split()
    folder = os.path.join(op.home, "evil", "platforms")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(system[0], folder)
    for path in (os.path.dirname(folder), folder, os.path.join(folder, "libqxcb.so")):
        os.chown(path, op.uid, -1)
    return folder


def maps_of(pid):
    """The mappings of a process; "" for one this test may not look at."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return f.read()
    except OSError:
        return ""


def check_window(op, states):
    screen = Screen(op)
    op.display = screen.display
    with open(DESKTOP) as f:
        exec_line = next(line[5:].strip() for line in f if line.startswith("Exec="))
    argv = [a for a in shlex.split(exec_line) if not re.fullmatch(r"%[a-zA-Z]", a)]
    plugins = user_plugin_folder(op)
    log_path = os.path.join(op.runtime, "window.log")
    with open(log_path, "w") as log:
        app = op.spawn([*argv, "-platform", "xcb", "-platformpluginpath", plugins],
                       extra_env=["QT_DEBUG_PLUGINS=1"], stderr=log)
    wid = screen.window()
    if not check("the window of the desktop entry's Exec line appears", wid is not None):
        app.kill()
        return
    pid = int(screen.tool("xdotool", "getwindowpid", wid).stdout.strip())
    check("the member's window holds no capability", capabilities_of(pid) == 0,
          status_of(pid).get("CapEff"))
    plugin = os.path.join(plugins, "libqxcb.so")
    with open(log_path) as f:
        searched = f.read()
    # Qt reads a plugin's metadata from the file and loads the first one of
    # a key; the option reaches the window, which holds no capability.
    check("the window looks at the plugin in the user's folder", f'looking at "{plugin}"' in searched,
          searched[-3000:])
    screen.click(wid, DISCOVERY)
    line = wait_for(lambda: (lambda t: t if f"Discovery List {len(states)}" in t else "")(
        screen.status_line(wid)), 15, step=1) or screen.status_line(wid)
    check("the window finds the fleet", f"Discovery List {len(states)}" in line, line)
    helper = check_helper_of(pid, "the window")
    loaders = [p for p in map(int, filter(str.isdigit, os.listdir("/proc"))) if plugin in maps_of(p)]
    check("the user's plugin is loaded by no process with a capability",
          all(capabilities_of(p) == 0 for p in loaders), loaders)
    check("the helper, the one process with capabilities, maps no Qt library",
          helper is not None and "libQt6" not in maps_of(helper) and maps_of(helper) != "")
    shots = os.environ.get("CORVANE_SCREENSHOTS") or os.path.join(SOURCE, "build", "screenshots")
    os.makedirs(shots, exist_ok=True)
    shot = os.path.join(shots, "package-window-from-desktop-entry.png")
    screen.tool("import", "-window", wid, shot)
    print(f"screenshot: {shot}")
    screen.click(wid, CLOSE)
    try:
        app.wait(20)
    except subprocess.TimeoutExpired:
        os.kill(pid, 15)
        app.wait(10)
    screen.xvfb.terminate()
    screen.xvfb.wait(10)
    op.display = None


def upgrade_argv(op, image, target):
    return ["corvane-cli", "upgrade", "--wait", "1.5", "--password-stdin", target,
            "--firmware", image]


def check_upgrades(op, work, states):
    adapter = work.ws.adapters[0].name
    image = fw.write_file(op.home, "image.hex", 6000)
    os.chown(image, op.uid, -1)
    admins = "10.9.0.10"
    mac = ":".join(re.findall("..", states[admins]["mac"].replace(":", "")))
    work.ws.ip("neigh", "replace", admins, "lladdr", mac, "dev", adapter, "nud", "permanent")
    before = work.ws.ip("neigh", "show", admins).stdout.strip()
    log = os.path.join(op.folder, "syslog.log")
    logged = open(log, "rb").read() if os.path.exists(log) else b""
    res = op.run(upgrade_argv(op, image, admins), input=f"{fw.PASSWORD}\n", timeout=300)
    check("the member's upgrade ends", res.returncode == 0, res.stdout + res.stderr)
    kept = [line for line in res.stderr.splitlines() if "kept the permanent neighbour entry" in line]
    check("the administrator's entry is named once on standard error",
          len(kept) == 1 and f"{admins} on {adapter}" in kept[0], res.stderr)
    check("the upgrade keeps the administrator's PERMANENT entry",
          work.ws.ip("neigh", "show", admins).stdout.strip() == before,
          work.ws.ip("neigh", "show", admins).stdout)
    now = open(log, "rb").read() if os.path.exists(log) else b""
    check("nothing of it goes to the event log", b"neighbour" not in now[len(logged):], now)
    work.ws.ip("neigh", "del", admins, "dev", adapter)

    target = "10.9.0.11"
    upgrade = op.spawn(upgrade_argv(op, image, target), stdin=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    upgrade.stdin.write(f"{fw.PASSWORD}\n".encode())
    upgrade.stdin.close()
    made = wait_for(lambda: "PERMANENT" in work.ws.ip("neigh", "show", target).stdout, 60)
    check("mid-upgrade the helper has made the switch's entry", made)
    for pid in processes("/usr/bin/corvane-cli", op.uid):
        os.kill(pid, 9)
    upgrade.wait(20)
    gone = wait_for(lambda: "PERMANENT" not in work.ws.ip("neigh", "show", target).stdout, 10)
    check("kill -9 of corvane-cli mid-upgrade leaves no entry", gone,
          work.ws.ip("neigh", "show", target).stdout)


def dummy_package(tmp):
    root = os.path.join(tmp, "probe")
    os.makedirs(os.path.join(root, "DEBIAN"))
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.write("Package: corvane-purge-probe\nVersion: 1\nArchitecture: all\n"
                "Maintainer: Corvane Utility maintainers <corvane@ostrel.example>\n"
                "Description: probe that dpkg still installs packages\n")
    deb = os.path.join(tmp, "probe.deb")
    run(["dpkg-deb", "--build", "--root-owner-group", root, deb], check=True)
    return deb


def check_purge(paths, op, tmp):
    res = run(["dpkg-statoverride", "--add", "root", GROUP, "0750", HELPER])
    check("an administrator's override naming the group", res.returncode == 0, res.stderr)
    res = run([*APT, "purge", PACKAGE])
    check("apt-get purge succeeds", res.returncode == 0, res.stdout + res.stderr)
    probe = dummy_package(tmp)
    res = run(["dpkg", "-i", probe])
    check("dpkg installs another package after the purge", res.returncode == 0,
          res.stdout + res.stderr)
    run(["dpkg", "--purge", "corvane-purge-probe"])
    left = [p for p in paths if os.path.lexists(p) and not os.path.isdir(p)]
    left += [p for p in paths if os.path.isdir(p) and "corvane" in p]
    check("nothing of the package is left", not left and package_state() == "", left)
    check("the group stays", any(g.gr_name == GROUP for g in grp.getgrall()))
    check("the user's configuration folder stays", os.path.exists(os.path.join(op.folder, "define.ecf")))


def main():
    lab.require_root()
    missing = [t for t in ("apt-get", "dpkg-buildpackage", "lintian", "hardening-check", "getcap",
                           "runuser", "useradd", "Xvfb", "xdotool", "import", "tesseract")
               if not shutil.which(t)]
    if missing:
        print(f"missing {', '.join(missing)}: run scripts/setup", file=sys.stderr)
        return 1
    if package_state():
        print(f"skipped: {PACKAGE} is installed on this machine; this test leaves it alone",
              file=sys.stderr)
        return 77
    group_there = any(g.gr_name == GROUP for g in grp.getgrall())
    tmp = tempfile.mkdtemp(prefix="corvane-package-")
    user = f"cvpkg{os.getpid()}"
    user_made = False
    try:
        debs = built_packages(tmp)
        if debs is None:
            return 1
        checks.failures += package_checks.check_built(*debs).failures
        paths = package_paths(debs[0])
        res = run([*APT, "install", "--no-install-recommends", debs[0]])
        if not check("apt-get installs the package", res.returncode == 0 and
                     package_state() == "installed", res.stdout + res.stderr):
            return 1
        check_installation(paths)
        res = run(["useradd", "--create-home", "--shell", "/bin/sh", "--groups", GROUP, user])
        user_made = res.returncode == 0
        if not check("an operator account in the group corvane", user_made, res.stderr):
            return 1
        with open("/usr/share/corvane-utility/define.ecf", "rb") as f:
            seed = f.read()
        with engine_lab.WorkLab(FLEET, own_macs=True, sim_args=["--fw-restart-ms", "1500"]) as work:
            work.ws.add_adapter(work.lab.add_lan("lan1"), [f"{SECOND}/24"], name="eth1")
            states = {s["ip"]: s for s in work.sim.command("state")["switches"]}
            op = Operator(work, user)
            check_cli(op, states, seed)
            check_outsider(work, seed)
            check_watch(op, work, seed)
            check_window(op, states)
            check_upgrades(op, work, states)
        check_purge(paths, op, tmp)
    finally:
        if package_state() and run([*APT, "purge", PACKAGE]).returncode != 0:
            run(["dpkg", "--purge", "--force-remove-reinstreq", PACKAGE])
        run(["dpkg-statoverride", "--remove", HELPER])
        if user_made:
            run(["userdel", "--remove", user])
        # Purge keeps the group by design; the test removes what it brought.
        if not group_there:
            run(["groupdel", GROUP])
        shutil.rmtree(tmp, ignore_errors=True)
    if checks.failures:
        print(f"{len(checks.failures)} failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
