#!/usr/bin/env python3
"""The bash completion of corvane-cli offers what the program accepts.

Every subcommand (and sub-subcommand) that `corvane-cli --help` lists must
be offered, and for each, the options its --help lists, no more and no less.

  check_completion.py CORVANE_CLI COMPLETION_FILE
"""
import re
import subprocess
import sys


def help_text(program, words):
    return subprocess.run([program, *words, "--help"], capture_output=True, text=True,
                          check=True).stdout


def subcommands(text):
    block = re.search(r"^Subcommands:\n((?:  .*\n?)+)", text, re.M)
    return [line.split()[0] for line in block.group(1).splitlines() if re.match(r"^  \S", line)] \
        if block else []


def options(text):
    found = set(re.findall(r"^\s+(?:-\w,)?(--[a-z][a-z-]*)", text, re.M))
    return found


def offered(completion, path):
    script = f'source "{completion}"; _corvane_cli_options "{path}"'
    return set(subprocess.run(["bash", "-c", script], capture_output=True, text=True,
                              check=True).stdout.split())


def main():
    program, completion = sys.argv[1:3]
    with open(completion) as f:
        script = f.read()
    problems = []
    top = help_text(program, [])
    listed = re.search(r'local subcommands="([^"]*)"', script).group(1).split()
    if listed != subcommands(top):
        problems.append(f"subcommands: completion {listed}, help {subcommands(top)}")
    paths = [[]] + [[s] for s in subcommands(top)]
    for path in list(paths[1:]):
        paths += [[*path, s] for s in subcommands(help_text(program, path))]
    for path in paths:
        want = options(help_text(program, path))
        got = offered(completion, " ".join(path))
        if want != got:
            problems.append(f"{' '.join(path) or '(top)'}: missing {sorted(want - got)}, "
                            f"extra {sorted(got - want)}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
