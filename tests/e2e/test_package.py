"""The Debian package, installed on this machine as an operator would.

Builds the package from the build folder (cpack), lints it, installs it with
apt-get, checks the group corvane and the capabilities of the copies in
/usr/libexec/corvane-utility/, and adds a user of its own to the group.
As that user, inside the lab: corvane-cli --help names the user's
configuration folder, corvane-cli discover from /usr/bin finds the fleet and
seeds that folder, and the window started from the desktop entry's Exec line
under Xvfb runs with both capabilities and finds the fleet (a screenshot is
saved). Then the package is purged and nothing of it may be left outside the
user's folder. The package is purged and the user removed in a finally, so a
failing run leaves neither behind.

Needs root; exits 77 otherwise, and when the package is already installed
(someone's own installation is never touched).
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
import lab

PACKAGE = "corvane-utility"
GROUP = "corvane"
LIBEXEC = "/usr/libexec/corvane-utility"
DESKTOP = "/usr/share/applications/com.ostrel.CorvaneUtility.desktop"
METAINFO = "/usr/share/metainfo/com.ostrel.CorvaneUtility.metainfo.xml"
SUBNET = "10.9.0"
DISCOVERY = (40, 466)  # button 1007 of the fixed 781 x 541 layout
CLOSE = (761, 23)      # button 1009
STATUS_LINE = "781x30+0+504"  # the status line below the list
CAP_NET_ADMIN, CAP_NET_RAW = 12, 13
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300"]
ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")

FLEET = {"defaults": {"password": "admin", "trap": engine_lab.WS, "gateway": f"{SUBNET}.254"},
         "switches": [dict(ip=f"{SUBNET}.10/24", count=4, system_name="pkg-{n}",
                           interface_version=4)]}

failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
    if not ok:
        failures.append(what)
    return ok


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


def installed():
    return package_state() == "installed"


def build_dir():
    return os.path.dirname(os.path.abspath(os.environ.get("CORVANE_PROGRAM_DIR") or
                                           os.path.join(os.path.dirname(__file__), "../../build/bin")))


def build_package(out):
    res = run(["cpack", "-G", "DEB", "-B", out, "--config",
               os.path.join(build_dir(), "CPackConfig.cmake")])
    debs = [f for f in os.listdir(out) if f.endswith(".deb")] if res.returncode == 0 else []
    if not check("cpack builds one package", len(debs) == 1, res.stdout + res.stderr):
        return None
    return os.path.join(out, debs[0])


def lint(deb, files):
    res = run(["lintian", "--no-tag-display-limit", deb])
    errors = [line for line in res.stdout.splitlines() if line.startswith("E:")]
    # lintian fails on errors by default; a crash of its own fails too.
    check("lintian reports no error", res.returncode == 0 and not errors, res.stdout + res.stderr)
    res = run(["desktop-file-validate", files[DESKTOP]])
    check("desktop-file-validate passes", res.returncode == 0 and "error" not in res.stdout,
          res.stdout)
    res = run(["appstreamcli", "validate", "--no-net", files[METAINFO]])
    check("appstreamcli validate passes", res.returncode == 0, res.stdout + res.stderr)


def package_paths(deb):
    """Every file and folder the package holds, as installed paths."""
    res = run(["dpkg-deb", "--fsys-tarfile", deb], text=False)
    listing = subprocess.run(["tar", "-t"], input=res.stdout, capture_output=True, check=True)
    return [p.decode()[1:].rstrip("/") for p in listing.stdout.splitlines() if p.decode() != "./"]


def status_field(status_text, field):
    m = re.search(rf"^{field}:\s*(.*)$", status_text, re.M)
    return m.group(1).split() if m else []


def check_installation():
    check("the group corvane exists", any(g.gr_name == GROUP for g in grp.getgrall()))
    for program in ("corvane-utility", "corvane-cli"):
        path = os.path.join(LIBEXEC, program)
        st = os.stat(path)
        check(f"{path} is root:corvane 0750", st.st_uid == 0 and
              grp.getgrgid(st.st_gid).gr_name == GROUP and (st.st_mode & 0o7777) == 0o750,
              oct(st.st_mode))
        caps = run(["getcap", path]).stdout
        check(f"{path} holds cap_net_admin,cap_net_raw=ep",
              "cap_net_admin,cap_net_raw=ep" in caps, caps)
        plain = os.path.join("/usr/bin", program)
        check(f"{plain} is plain: 0755, no capabilities",
              (os.stat(plain).st_mode & 0o7777) == 0o755 and run(["getcap", plain]).stdout == "")
    if shutil.which("tshark"):
        plugins = run(["tshark", "-G", "plugins"]).stdout
        check("tshark loads the installed dissector", "corvane.lua" in plugins, plugins)


class Operator:
    """The test's user, a member of corvane, inside the lab's workstation."""

    def __init__(self, work, name):
        self.work, self.name = work, name
        entry = pwd.getpwnam(name)
        self.home, self.uid = entry.pw_dir, entry.pw_uid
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

    def run(self, argv, timeout=60):
        return self.work.ws.run(self.argv(argv), timeout=timeout)

    def spawn(self, argv, extra_env=(), stderr=None):
        return self.work.ws.spawn(self.argv(argv, extra_env), stdout=subprocess.DEVNULL,
                                  stderr=stderr)


def check_cli(op, states, seed):
    folder = os.path.join(op.home, ".config/corvane-utility/cfg")
    res = op.run(["corvane-cli", "--help"])
    check("corvane-cli --help names the user's folder",
          res.returncode == 0 and f"Configuration folder in use: {folder} (this user's)" in res.stdout,
          res.stdout + res.stderr)
    res = op.run(["corvane-cli", "discover", "--wait", "3"])
    check("corvane-cli discover from /usr/bin finds the fleet",
          res.returncode == 0 and all(ip in res.stdout for ip in states), res.stdout + res.stderr)
    path = os.path.join(folder, "define.ecf")
    ok = os.path.exists(path)
    check("the first start made the folder in the user's home and seeded define.ecf",
          ok and os.stat(path).st_uid == op.uid and open(path, "rb").read() == seed)
    return folder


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
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.tool("xdotool", "search", "--onlyvisible", "--name", "^Corvane Utility$").stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.2)
        return None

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


def check_window(op, states):
    screen = Screen(op)
    op.display = screen.display
    with open(DESKTOP) as f:
        exec_line = next(line[5:].strip() for line in f if line.startswith("Exec="))
    argv = [a for a in shlex.split(exec_line) if not re.fullmatch(r"%[a-zA-Z]", a)]
    # A plugin folder of the user's choosing must not reach the capable copy;
    # Qt names every folder it searches for plugins on standard error.
    plugins = os.path.join(op.home, "plugins")
    os.makedirs(os.path.join(plugins, "platforms"), exist_ok=True)
    log_path = os.path.join(op.runtime, "window.log")
    log = open(log_path, "w")
    app = op.spawn(argv, extra_env=["QT_PLUGIN_PATH=" + plugins, "QT_DEBUG_PLUGINS=1"], stderr=log)
    log.close()
    wid = screen.window()
    if not check("the window of the desktop entry's Exec line appears", wid is not None):
        app.kill()
        with open(log_path) as f:
            print(f.read()[-4000:], file=sys.stderr)
        return
    pid = int(screen.tool("xdotool", "getwindowpid", wid).stdout.strip())
    with open(f"/proc/{pid}/status") as f:
        status = f.read()
    want = (1 << CAP_NET_ADMIN) | (1 << CAP_NET_RAW)
    check("an operator's window runs as the capable copy with both capabilities",
          os.readlink(f"/proc/{pid}/exe") == os.path.join(LIBEXEC, "corvane-utility") and
          int(status_field(status, "CapEff")[0], 16) & want == want and
          status_field(status, "Uid")[0] == str(op.uid), status)
    screen.click(wid, DISCOVERY)
    deadline = time.monotonic() + 15
    line = ""
    while time.monotonic() < deadline:
        line = screen.status_line(wid)
        if f"Discovery List {len(states)}" in line:
            break
        time.sleep(1)
    check("the window finds the fleet", f"Discovery List {len(states)}" in line, line)
    shots = os.environ.get("CORVANE_SCREENSHOTS") or os.path.join(build_dir(), "screenshots")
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
    with open(log_path) as f:
        searched = f.read()
    check("the capable copy looks for plugins in the system's folders only",
          "checking directory path" in searched and plugins not in searched, searched[-2000:])


def check_purge(paths, folder):
    res = run([*APT, "purge", PACKAGE])
    check("apt-get purge succeeds", res.returncode == 0, res.stdout + res.stderr)
    left = [p for p in paths if os.path.lexists(p) and not os.path.isdir(p)]
    left += [p for p in paths if os.path.isdir(p) and "corvane" in p]
    check("nothing of the package is left", not left and package_state() == "", left)
    check("the group is gone", all(g.gr_name != GROUP for g in grp.getgrall()))
    check("the user's configuration folder stays", os.path.exists(os.path.join(folder, "define.ecf")))


def main():
    lab.require_root()
    missing = [t for t in ("cpack", "apt-get", "lintian", "desktop-file-validate", "appstreamcli",
                           "getcap", "runuser", "useradd", "Xvfb", "xdotool", "import", "tesseract")
               if not shutil.which(t)]
    if missing:
        print(f"missing {', '.join(missing)}: run scripts/setup", file=sys.stderr)
        return 1
    if package_state():
        print(f"skipped: {PACKAGE} is installed on this machine; this test leaves it alone",
              file=sys.stderr)
        return 77
    tmp = tempfile.mkdtemp(prefix="corvane-package-")
    user = f"cvpkg{os.getpid()}"
    user_made = False
    try:
        deb = build_package(tmp)
        if deb is None:
            return 1
        paths = package_paths(deb)
        unpacked = os.path.join(tmp, "unpacked")
        run(["dpkg-deb", "-x", deb, unpacked], check=True)
        lint(deb, {p: unpacked + p for p in (DESKTOP, METAINFO)})

        res = run([*APT, "install", "--no-install-recommends", deb])
        if not check("apt-get installs the package", res.returncode == 0 and installed(),
                     res.stdout + res.stderr):
            return 1
        check_installation()

        res = run(["useradd", "--create-home", "--shell", "/bin/sh", "--groups", GROUP, user])
        user_made = res.returncode == 0
        if not check("an operator account in the group corvane", user_made, res.stderr):
            return 1
        with open("/usr/share/corvane-utility/define.ecf", "rb") as f:
            seed = f.read()
        with engine_lab.WorkLab(FLEET) as work:
            states = {s["ip"]: s for s in work.sim.command("state")["switches"]}
            op = Operator(work, user)
            folder = check_cli(op, states, seed)
            check_window(op, states)
        check_purge(paths, folder)
    finally:
        if package_state() and run([*APT, "purge", PACKAGE]).returncode != 0:
            run(["dpkg", "--purge", "--force-remove-reinstreq", PACKAGE])
        if user_made:
            run(["userdel", "--remove", user])
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
