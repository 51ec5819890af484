#!/usr/bin/python3
"""Reads the converter's window through AT-SPI, as a screen reader does.

Run inside accessibility_session.sh. Starts the program, checks that its window
is a frame, presses Save with nothing loaded and Loads an export through the
real open dialog, and checks what the status line and the message list say and
which events told of each change.
Usage: screen_reader.py PROGRAM DATA_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

TITLE = "ZEFTU PELTRO Converter"
TIMEOUT = 30

events = []


def on_event(event):
    try:
        events.append((event.type, event.source, event.source.name, event.any_data))
    except Exception:  # an object gone before its event was read
        pass


def pump(seconds):
    """Lets the events arrive for the given seconds."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(what, probe):
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        pump(0.05)
    fail(f"{what} did not happen within {TIMEOUT} s")


def find(root, predicate):
    if predicate(root):
        return root
    for child in root:
        if child is not None:
            found = find(child, predicate)
            if found is not None:
                return found
    return None


def fail(text):
    print(f"FAIL: {text}", file=sys.stderr)
    sys.exit(1)


def ok(text):
    print(f"ok: {text}")


def x11(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def x11_window(title):
    found = x11("search", "--onlyvisible", "--name", f"^{title}")
    return found[0] if found else None


def main():
    program, data = sys.argv[1], sys.argv[2]
    for kind in ("object:property-change:accessible-name", "object:children-changed",
                 "object:text-changed"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    work = tempfile.mkdtemp()
    export = os.path.join(work, "VK1ABC_A1.txt")
    shutil.copy(os.path.join(data, "single-op.log"), export)
    app_process = subprocess.Popen([program], cwd=work,
                                   env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    try:
        check(export)
    finally:
        app_process.kill()
        app_process.wait()
        shutil.rmtree(work)


def told(kind, source, name):
    return [e for e in events if e[0].startswith(kind) and e[1] == source and e[2] == name]


def check(export):
    def application():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "peltro-converter" and app.childCount:
                return app
        return None
    app = wait_for("the program's appearing on the accessibility bus", application)
    frame = app[0]
    if frame.getRole() != pyatspi.ROLE_FRAME or frame.name != TITLE:
        fail(f"the window is a {frame.getRoleName()} named '{frame.name}'")
    ok(f"the window is a frame named '{TITLE}'")

    status = find(frame, lambda o: o.getRole() == pyatspi.ROLE_LABEL
                  and o.name == "WAITING TO BE FILLED IN")
    if status is None:
        fail("no label reads the status line's first text")
    save = find(frame, lambda o: o.getRole() == pyatspi.ROLE_PUSH_BUTTON and o.name == "Save")
    messages = find(frame, lambda o: o.getRole() == pyatspi.ROLE_LIST and o.name == "Messages")
    if save is None or messages is None:
        fail("no Save button or no message list")

    # Save with nothing loaded: the refusal is the status line's name, and told.
    refusal = "please select an input file"
    events.clear()
    save.queryAction().doAction(0)
    wait_for("the refusal's event", lambda: told("object:property-change:accessible-name",
                                                 status, refusal))
    if status.name != refusal:
        fail(f"after the refused Save the status line reads '{status.name}'")
    if messages.childCount != 0:
        fail("the refused Save put an entry in the message list")
    ok(f"the refused Save reads '{refusal}' and was told")

    # Load through the real open dialog, by keyboard: Load has the focus.
    events.clear()
    main_window = wait_for("the main window", lambda: x11_window(f"{TITLE}$"))
    x11("windowfocus", "--sync", main_window)
    x11("key", "--clearmodifiers", "space")
    dialog = wait_for("the open dialog", lambda: x11_window("Please select a file:"))
    x11("windowfocus", "--sync", dialog)
    x11("type", "--clearmodifiers", "--delay", "15", export)
    x11("key", "--clearmodifiers", "Return")
    # Return may first close the list of completions for the typed name; a
    # dialog that takes the name may also need a moment to go.
    closing = time.monotonic() + 5
    while x11_window("Please select a file:") and time.monotonic() < closing:
        pump(0.1)
    if x11_window("Please select a file:"):
        x11("key", "--clearmodifiers", "Return")
    wait_for("the Load's event", lambda: told("object:property-change:accessible-name",
                                              status, "FILE LOADED"))
    expected = [f"Read 24 lines from {export}", "Read 5 QSO lines."]
    items = [(item.getRole(), item.name) for item in messages]
    if items != [(pyatspi.ROLE_LIST_ITEM, text) for text in expected]:
        fail(f"the message list holds {items}")
    added = [e[3].name for e in events
             if e[0] == "object:children-changed:add" and e[1] == messages]
    if added != expected:
        fail(f"the message list told of the entries {added}")
    ok("the Load reads 'FILE LOADED', its entries are list items, and each was told")


if __name__ == "__main__":
    main()
