#!/usr/bin/python3
"""Walks the accessibility tree the desktop's AT-SPI bus exposes for the running zek window
and lists every push button with its accessible name; fails when a button has no name or
when the expected controls are missing. Run by scripts/a11y-check.sh, which starts the bus,
an X server and the program."""
import sys
import time

import pyatspi

EXPECTED = ["Scan Network", "Download All", "Download Selected", "Auto Mode", "Auto Scan",
            "Settings", "Tutorial", "Help"]


def find_app(name, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and name in (app.name or ""):
                return app
        time.sleep(0.5)
    return None


def walk(node, out, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.getRoleName()
        out.append((role, node.name or "", node.getState().contains(pyatspi.STATE_FOCUSABLE)))
        for child in node:
            walk(child, out, depth + 1)
    except Exception:  # a widget that went away while we looked
        pass


def main():
    app = find_app(sys.argv[1] if len(sys.argv) > 1 else "zek")
    if app is None:
        print("a11y: the program never appeared on the accessibility bus")
        return 1
    nodes = []
    walk(app, nodes)
    buttons = [(n, f) for role, n, f in nodes if role in ("push button", "toggle button")]
    unnamed = [b for b in buttons if not b[0].strip()]
    print(f"a11y: {len(nodes)} accessible objects, {len(buttons)} buttons")
    for name, focusable in buttons:
        print(f"  button {name!r}{'' if focusable else '  (not focusable)'}")
    missing = [e for e in EXPECTED if not any(e in n for n, _ in buttons)]
    not_focusable = [n for n, f in buttons if not f]
    ok = not unnamed and not missing and not not_focusable
    if unnamed:
        print(f"a11y: {len(unnamed)} button(s) without a name")
    if missing:
        print(f"a11y: missing: {missing}")
    if not_focusable:
        print(f"a11y: not reachable by keyboard: {not_focusable}")
    print("a11y: ok" if ok else "a11y: FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
