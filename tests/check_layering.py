#!/usr/bin/env python3
"""The include rule of src/, read from the paths alone.

The layer of a file is in its folder: <area>/ is plain C++ (no Qt at all),
<area>/engine/ is QtCore, <area>/ui/ and skin/ are widgets, cli/, main/ and
net_helper/ are the front ends. Includes run downward only:

  core     base < platform < log < protocol < dialogs, firmware < app < doctor
  engine   <area>/engine/ may include any core header and the engine
           folders of its own or a lower area; Qt, but no QtGui/QtWidgets
  widgets  any core or engine header; among widgets
           skin < dialogs/ui < log/ui, protocol/ui, firmware/ui < app/ui
  fronts   cli/ anything but widgets, main/ anything, net_helper/ (the
           privileged helper) the plain core only and no Qt at all

  check_layering.py SRC      prints every offending include line, exit 1
  check_layering.py --self-test
"""
import glob
import os
import re
import sys
import tempfile

CORE_RANK = {"base": 0, "platform": 1, "log": 2, "protocol": 3,
             "dialogs": 4, "firmware": 4, "app": 5, "doctor": 6}
WIDGET_RANK = {"skin": 0, "dialogs/ui": 1, "log/ui": 2, "protocol/ui": 2,
               "firmware/ui": 2, "app/ui": 3}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def qt_module_headers():
    """Header names of QtGui and QtWidgets, so that <QPainter> is known as
    a widget-layer include wherever Qt is installed."""
    names = {}
    for module in ("QtGui", "QtWidgets", "QtSvg", "QtTest"):
        for root in glob.glob("/usr/include/*/qt6/" + module) + glob.glob("/usr/include/qt6/" + module):
            for name in os.listdir(root):
                names.setdefault(name, module)
    return names


def folder_of(rel):
    """(kind, key) of a path relative to src/, or None outside the layers."""
    parts = rel.split("/")
    if len(parts) < 2:
        return None
    top = parts[0]
    if top in ("cli", "main", "net_helper"):
        return ("front", top)
    if top == "skin":
        return ("widget", "skin")
    if top not in CORE_RANK:
        return None
    if len(parts) >= 3 and parts[1] in ("engine", "ui"):
        kind = "engine" if parts[1] == "engine" else "widget"
        return (kind, top + "/" + parts[1])
    return ("core", top)


def allowed(src, dst):
    skind, skey = src
    dkind, dkey = dst
    if skey == dkey:
        return True
    if skind == "front":
        if skey == "net_helper":
            return dkind == "core"
        return skey == "main" or dkind != "widget"
    if skind == "core":
        return dkind == "core" and dkey != "base" and CORE_RANK[dkey] < CORE_RANK[skey] or \
            (dkind == "core" and dkey == "base" and skey != "base")
    if skind == "engine":
        if dkind == "core":
            return True
        if dkind == "engine":
            return CORE_RANK[dkey.split("/")[0]] < CORE_RANK[skey.split("/")[0]]
        return False
    if skind == "widget":
        if dkind in ("core", "engine"):
            return True
        if dkind == "widget":
            return WIDGET_RANK[dkey] < WIDGET_RANK[skey]
        return False
    return False


def check(src_root, qt_names):
    problems = []
    for path in sorted(glob.glob(os.path.join(src_root, "**", "*.*"), recursive=True)):
        if not path.endswith((".h", ".cpp")):
            continue
        rel = os.path.relpath(path, src_root)
        here = folder_of(rel)
        if here is None:
            problems.append(f"{rel}: not in a layer folder")
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quote, name = m.groups()
                close = '"' if quote == '"' else ">"
                where = f"{rel}:{number}: #include {quote}{name}{close}"
                if quote == '"' and "/" in name:
                    target = folder_of(name)
                    if target is not None and not allowed(here, target):
                        problems.append(f"{where}: {here[1]} may not include {target[1]}")
                    continue
                is_qt = name.startswith(("Q", "qt")) and quote == "<"
                if not is_qt:
                    continue
                if here[0] == "core" or here[1] == "net_helper":
                    problems.append(f"{where}: Qt in the plain core")
                elif here[0] == "engine" and name.split("/")[-1] in qt_names or \
                        here[0] == "engine" and name.startswith(("QtGui", "QtWidgets")):
                    problems.append(f"{where}: widgets in the engine layer")
    return problems


def self_test(qt_names):
    planted = {
        "protocol/receive.cpp": '#include "app/device_table.h"\n',
        "log/event.cpp": "#include <QString>\n",
        "base/operator.h": '#include "platform/file.h"\n',
        "dialogs/rule.cpp": '#include "firmware/upgrade.h"\n',
        "firmware/engine/run.cpp": '#include "app/engine/engine.h"\n#include <QWidget>\n',
        "skin/button.cpp": '#include "dialogs/ui/dialog.h"\n',
        "cli/cmd.cpp": '#include "app/ui/main_window.h"\n',
        "app/device_table.cpp": '#include "doctor/doctor_rules.h"\n',
        "net_helper/main.cpp": '#include "protocol/engine/qt_socket_watcher.h"\n',
        "net_helper/serve.cpp": "#include <QString>\n",
    }
    clean = {
        "base/settings.h": "#include <string>\n",
        "protocol/codec.cpp": '#include "base/operator.h"\n#include "log/event_log.h"\n',
        "app/engine/engine.cpp": '#include "protocol/engine/watcher.h"\n#include <QObject>\n',
        "app/ui/window.cpp": '#include "skin/skin.h"\n#include "firmware/ui/dialog.h"\n#include <QWidget>\n',
        "main/main.cpp": '#include "app/ui/window.h"\n',
        "doctor/doctor_facts.cpp": '#include "app/settings_file.h"\n#include "platform/host_probe.h"\n',
        "net_helper/server.cpp": '#include "platform/neighbour_entries.h"\n#include "net_helper/x.h"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**planted, **clean}.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = check(root, qt_names)
    flagged = {p.split(":")[0] for p in found}
    missed = set(planted) - flagged
    wrong = flagged & set(clean)
    for rel in sorted(missed):
        print(f"self-test: planted offender not caught: {rel}")
    for rel in sorted(wrong):
        print(f"self-test: clean file flagged: {rel}")
    return 1 if missed or wrong else 0


def main():
    qt_names = qt_module_headers()
    if sys.argv[1:] == ["--self-test"]:
        return self_test(qt_names)
    problems = check(sys.argv[1], qt_names)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
