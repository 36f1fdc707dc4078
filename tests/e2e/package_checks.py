"""The checks of a built Debian package that need no installation (and no
root), shared by scripts/test and the install test test_package.py:

  python3 tests/e2e/package_checks.py FIRST.deb SECOND.deb

- the two builds of the same tree are byte-identical;
- lintian reports no error and no warning, and with -I only the infos that
  the README's install section explains;
- hardening-check says yes for PIE, stack protector, fortify, RELRO and
  BIND_NOW on every ELF file;
- the network helper links only the C and C++ runtimes;
- the desktop entry and the AppStream metadata validate;
- systemd-analyze rates the watch unit's sandbox at 3.0 or below;
- the shipped Prometheus rules pass `promtool check rules` and their unit
  tests `promtool test rules` (where promtool is installed).

Each check prints "ok" or "FAIL" with its name; the exit code is 1 when any
failed.
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# Each is explained in the README's install section.
EXPLAINED_INFOS = {
    "package-supports-alternative-init-but-no-init.d-script",
    "spelling-error-in-binary",
}
HARDENING = ("Position Independent Executable", "Stack protected", "Fortify Source functions",
             "Read-only relocations", "Immediate binding")
HELPER = "usr/libexec/corvane-utility/corvane-net-helper"
UNIT = "lib/systemd/system/corvane-watch.service"
DESKTOP = "usr/share/applications/com.ostrel.CorvaneUtility.desktop"
METAINFO = "usr/share/metainfo/com.ostrel.CorvaneUtility.metainfo.xml"
MONITORING = "usr/share/corvane-utility/monitoring"
MOST_EXPOSED = 3.0


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
        if not ok:
            self.failures.append(what)
        return ok


def run(argv, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    return subprocess.run(argv, **kw)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_reproducible(c, first, second):
    c.check("two builds of the same tree give the same .deb", sha256(first) == sha256(second),
            f"{sha256(first)} != {sha256(second)}; diffoscope {first} {second} tells why")


def check_lintian(c, deb):
    res = run(["lintian", "-I", "--tag-display-limit", "0", deb])
    lines = [line for line in res.stdout.splitlines() if re.match(r"^[EWI]: ", line)]
    errors = [line for line in lines if line.startswith(("E:", "W:"))]
    c.check("lintian reports no error and no warning", res.returncode == 0 and not errors,
            res.stdout + res.stderr)
    infos = {line.split()[2] for line in lines if line.startswith("I:")}
    c.check("every lintian info is explained in the README", infos <= EXPLAINED_INFOS,
            f"unexplained: {sorted(infos - EXPLAINED_INFOS)}")


def elf_files(root):
    for folder, _dirs, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        yield path


def check_hardening(c, root):
    programs = list(elf_files(root))
    c.check("the package holds the four programs", len(programs) == 4, programs)
    for path in programs:
        out = run(["hardening-check", path]).stdout
        missing = [h for h in HARDENING if not re.search(rf"^ {h}: yes", out, re.M)]
        c.check(f"hardening-check {os.path.relpath(path, root)}", not missing, out)
    res = run([sys.executable, os.path.join(HERE, "..", "check_net_helper_links.py"),
               os.path.join(root, HELPER)])
    c.check("the helper links only the C and C++ runtimes", res.returncode == 0, res.stdout)


def check_metadata(c, root):
    res = run(["desktop-file-validate", os.path.join(root, DESKTOP)])
    c.check("desktop-file-validate passes", res.returncode == 0 and "error" not in res.stdout,
            res.stdout)
    res = run(["appstreamcli", "validate", "--no-net", os.path.join(root, METAINFO)])
    c.check("appstreamcli validate passes", res.returncode == 0, res.stdout + res.stderr)
    res = run(["systemd-analyze", "security", "--offline=true", os.path.join(root, UNIT)])
    m = re.search(r"Overall exposure level for \S+: ([0-9.]+)", res.stdout)
    c.check(f"systemd-analyze rates the watch unit at {MOST_EXPOSED} or below",
            m is not None and float(m.group(1)) <= MOST_EXPOSED, res.stdout[-500:] + res.stderr)
    check_monitoring(c, root)


def check_monitoring(c, root):
    folder = os.path.join(root, MONITORING)
    shipped = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    c.check(f"/{MONITORING} holds rules, their tests and the dashboard",
            "corvane-dashboard.json" in shipped and
            any(n.endswith(".rules.test.yml") for n in shipped), shipped)
    if not shutil.which("promtool") or not shipped:
        return
    rules = [n for n in shipped if n.endswith(".rules.yml")]
    tests = [n for n in shipped if n.endswith(".rules.test.yml")]
    for argv in (["promtool", "check", "rules", *rules], ["promtool", "test", "rules", *tests]):
        res = run(argv, cwd=folder)
        c.check(" ".join(argv[:3]) + " passes on the shipped rules", res.returncode == 0,
                res.stdout[-500:] + res.stderr)


def check_built(first, second):
    """Every check above; the Checks with its failures."""
    c = Checks()
    check_reproducible(c, first, second)
    check_lintian(c, first)
    root = tempfile.mkdtemp(prefix="corvane-deb-")
    try:
        run(["dpkg-deb", "-x", first, root], check=True)
        check_hardening(c, root)
        check_metadata(c, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return c


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    c = check_built(*sys.argv[1:3])
    if c.failures:
        print(f"{len(c.failures)} package check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
