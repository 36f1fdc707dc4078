#!/usr/bin/env python3
"""The include file of a program's help2man page: its fixed sections, then a
COMMANDS section with the --help of every subcommand (and of theirs), so the
page names each subcommand's options.

  subcommand_help.py PROGRAM NAME FIXED.h2m OUT.h2m

PROGRAM is run with --help (NAME is the name the page gives it); the help is
CLI11's, whose "Subcommands:" block lists one name per line. The program's
own path in a usage line becomes NAME, so the page holds no build path.
"""
import re
import subprocess
import sys


def help_text(program, words):
    res = subprocess.run([program, *words, "--help"], capture_output=True, text=True, check=True)
    return res.stdout


def subcommands(text):
    names, inside = [], False
    for line in text.splitlines():
        if line.startswith("Subcommands:"):
            inside = True
        elif inside and re.match(r"^  \S", line):
            names.append(line.split()[0])
        elif inside and not line.startswith(" "):
            inside = False
    return names


def roff(line):
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line.startswith((".", "'")) else line


def section(program, name, words):
    lines = []
    for line in help_text(program, words).splitlines():
        # The exit codes have a section of their own.
        if line.startswith("Exit codes:"):
            break
        # The folder of the machine that builds the page is nobody's.
        if line.startswith("Configuration folder in use:"):
            continue
        lines.append(re.sub(r"^Usage: \S+", f"Usage: {name}", line))
    while lines and not lines[-1].strip():
        lines.pop()
    out = [f'.SS "{roff(" ".join([name, *words]))}"', ".nf", *map(roff, lines), ".fi"]
    for sub in subcommands("\n".join(lines)):
        out += section(program, name, [*words, sub])
    return out


def main():
    program, name, fixed, target = sys.argv[1:5]
    with open(fixed) as f:
        text = f.read()
    body = []
    for sub in subcommands(help_text(program, [])):
        body += section(program, name, [sub])
    with open(target, "w") as f:
        f.write(text.rstrip("\n") + "\n\n[COMMANDS]\n" + "\n".join(body) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
