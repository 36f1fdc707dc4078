#!/usr/bin/env python3
"""The network helper links the C and C++ runtimes and nothing else.

ldd lists what the dynamic loader maps: libc and libstdc++, with the two
that libstdc++ itself needs (libm, libgcc_s), the vDSO and the loader. Any
other library (Qt, a toolkit, a plugin loader) would run with the helper's
capabilities.

  check_net_helper_links.py PROGRAM
"""
import re
import subprocess
import sys

ALLOWED = ("linux-vdso.so.1", "libc.so.6", "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1")
LOADER = re.compile(r"^/lib(64|x32)?/ld-linux[^/]*\.so\.\d+$|^/lib/[^/]+/ld-linux[^/]*\.so\.\d+$")


def main():
    out = subprocess.run(["ldd", sys.argv[1]], capture_output=True, text=True, check=True).stdout
    names = [line.split()[0] for line in out.splitlines() if line.strip()]
    others = [n for n in names if n not in ALLOWED and not LOADER.match(n)]
    for n in others:
        print(f"{sys.argv[1]} links {n}")
    if "libc.so.6" not in names:
        print(f"unexpected ldd output:\n{out}")
        return 1
    return 1 if others else 0


if __name__ == "__main__":
    sys.exit(main())
