#!/usr/bin/env python3
"""Checks every #include of the tree against the layers.

Each folder of the tree is a layer, and a file may include only its own layer and the layers
below it: an include that reaches up (calendar/ including app/) or across (calendar/ including
notify/) fails. Widgets are the GUI's alone: a <QWidget>-kind header of Qt Widgets outside gui/
(and the tests of it) fails too. Tests may include any layer, their own folder and tests/support/,
never another test folder's files.

    scripts/check-layers.py [ROOT]     exits 1 and lists each offending include
"""
import glob
import os
import re
import subprocess
import sys

# Bottom up: a layer and the layers it may include besides itself. The layer of a path is its
# longest matching folder here, so platform/xdg/ is a layer apart from platform/.
LAYERS = {
    "base": [],
    "platform": ["base"],
    "platform/time": ["base", "platform"],
    "platform/xdg": ["base", "platform"],
    "platform/win": ["base", "platform"],
    "calendar": ["base"],
    "notify": ["base", "platform"],
    "remote": ["base", "platform", "calendar"],
    "settings": ["base", "platform", "notify"],
    "app": ["base", "platform", "calendar", "notify", "settings", "remote"],
    "gui": ["base", "platform", "platform/time", "platform/xdg", "platform/win", "calendar",
            "notify", "settings", "remote", "app"],
    "tools": ["base", "platform", "calendar", "notify", "settings", "remote", "app"],
}
WIDGET_LAYERS = {"gui"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layer_of(path):
    best = None
    for name in LAYERS:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def test_folder(path):
    """tests/<folder> of a test file, or None."""
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "tests" and len(parts) > 2 else None


def widget_headers():
    dirs = glob.glob("/usr/include/*/qt6/QtWidgets") + glob.glob("/usr/include/qt6/QtWidgets")
    if not dirs:
        sys.exit("check-layers: Qt Widgets' headers not found (install qt6-base-dev)")
    return {n for n in os.listdir(dirs[0]) if n.startswith("Q") and "." not in n}


def check(root):
    files = subprocess.run(["git", "-C", root, "ls-files", "*.h", "*.cpp"], check=True,
                           capture_output=True, text=True).stdout.split()
    widgets = widget_headers()
    problems = []
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        own = layer_of(path)
        tests = test_folder(path)
        if own is None and tests is None:
            continue
        for m in INCLUDE.finditer(text):
            kind, name = m.groups()
            line = text.count("\n", 0, m.start()) + 1
            where = "%s:%d: #include %s" % (path, line, m.group(0).split("include", 1)[1].strip())
            if kind == "<":
                base = name.split("/")[-1]
                in_gui = own in WIDGET_LAYERS or tests in ("tests/gui", "tests/support")
                if (base in widgets or name.startswith("QtWidgets")) and not in_gui:
                    problems.append("%s: a widget outside gui/" % where)
                continue
            if "/" not in name:
                problems.append("%s: name the header's folder from the top of the tree" % where)
                continue
            if tests is not None:
                target_tests = test_folder(name)
                if target_tests is not None and target_tests not in (tests, "tests/support"):
                    problems.append("%s: a test helper of another folder (move it to "
                                    "tests/support/)" % where)
                elif name.startswith("tests/") and target_tests is None:
                    problems.append("%s: not a test folder's file" % where)
                elif not name.startswith("tests/") and layer_of(name) is None:
                    problems.append("%s: in no layer" % where)
                continue
            target = layer_of(name)
            if target is None:
                problems.append("%s: in no layer" % where)
            elif target != own and target not in LAYERS[own]:
                problems.append("%s: %s/ may not include %s/" % (where, own, target))
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print("check-layers: %d include(s) break the layers" % len(problems))
        return 1
    print("check-layers: every include keeps to its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
