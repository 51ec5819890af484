#!/usr/bin/python3
"""Checks what the screen reader Orca speaks after each of the converter's commands.

Run inside accessibility_session.sh. Starts openbox, Orca with its debug log
(what it speaks is logged as SPEECH OUTPUT lines) and the program with GTK's
file dialogs, then by keyboard Loads an export, presses Save with a Mode that
is refused, and Saves; before each key that carries out a command, and after
each single move of the focus, it waits until Orca has handled every event it
holds. After each command Orca must speak the outcome (the status line's
text, or the message that names the saved file). A run whose every miss is a
notification that Orca was given and then threw away in a flood of events is
tried once more.

Orca is started from its own modules, not through its launcher, so that it
neither ends nor is ended by another Orca on this machine (the launcher's
--replace ends every process named orca), and with a home and settings of
its own.
With "qt-dialog" the program has no platform theme and so Qt's own file
dialog, and the test checks only that after the Load's dialog has closed Orca
still hears where the focus goes: a Tab from Load is spoken as the Club entry.
Usage: orca_speech.py PROGRAM DATA_DIR [qt-dialog]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TITLE = "ZEFTU PELTRO Converter"
OPEN_TITLE = "Please select a file:"
SAVE_TITLE = "Please select a file name for saving:"
TIMEOUT = 60
# How long Orca is given to speak after a command's visible effect.
SPEAKING = 30
# How long Orca's log stays still before Orca counts as idle.
QUIET = 0.5

failures = []

# Orca as its launcher starts it, less the search for other Orcas and the
# process name that other launchers look for, and without echoing the keys
# typed. The debug log is written a line
# at a time: through Python's usual 8 KB buffer a line would reach the file
# only when the buffer fills.
ORCA = """
import sys
from orca import debug
debug.debugLevel = debug.LEVEL_INFO
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1)
from orca import orca
manager = orca.getSettingsManager()
manager.activate(None, {"enableKeyEcho": False})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
"""


def fail(text):
    print(f"FAIL: {text}", file=sys.stderr)
    sys.exit(1)


def ok(text):
    print(f"ok: {text}")


def wait_for(what, probe, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.05)
    fail(f"{what} did not happen within {timeout} s")


def x11(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def x11_window(title):
    found = x11("search", "--onlyvisible", "--name", f"^{title}")
    return found[0] if found else None


def keys(*names):
    x11("key", "--clearmodifiers", "--delay", "15", *names)


def type_text(text):
    x11("type", "--clearmodifiers", "--delay", "15", "--", text)


def replace(text):
    keys("ctrl+a", "BackSpace")
    if text:
        type_text(text)


class Speech:
    """What Orca has spoken, read from its debug log."""

    # The text, then the voice's name or settings.
    LINE = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\S+)? ?\{")

    # What Orca notes as it takes an event into its queue, takes it out to
    # handle it, or throws events away in a flood.
    QUEUED = "EVENT MANAGER: Queueing "
    TAKEN = "EVENT MANAGER: Dequeued "
    PRUNED = re.compile(r"EVENT MANAGER: (\d+) events pruned")

    def __init__(self, log):
        self.log = log
        self.mark = 0
        self.read_to = 0
        self.spoken = []
        self.queued = 0

    def read(self):
        """Takes in the log's whole lines written since the last read: what
        Orca spoke, and how its queue grew and shrank."""
        with open(self.log, "rb") as f:
            f.seek(self.read_to)
            new = f.read()
        whole = new.rfind(b"\n") + 1
        self.read_to += whole
        for line in new[:whole].decode("utf-8", errors="replace").splitlines():
            if self.QUEUED in line:
                self.queued += 1
            elif self.TAKEN in line:
                self.queued -= 1
            else:
                said = self.LINE.search(line)
                pruned = self.PRUNED.search(line)
                if said:
                    self.spoken.append(said.group(1))
                elif pruned:
                    self.queued -= int(pruned.group(1))

    def queue_size(self):
        """How many events Orca holds in its queue, unhandled."""
        self.read()
        return self.queued

    def settle(self, before):
        """Waits until Orca has handled every event in its queue, as an
        operator waits for the screen reader before pressing a command's key:
        Orca throws away what it holds, notifications and all, as it takes
        news of a window or a focus from a queue of more than 50 events, and
        keys typed faster than it follows make such a queue before the
        command has begun."""
        last = [self.read_to, time.monotonic()]

        def idle():
            empty = self.queue_size() == 0
            if self.read_to != last[0]:
                last[:] = [self.read_to, time.monotonic()]
            # The events of keys just typed reach the log a moment after them.
            return empty and time.monotonic() - last[1] >= QUIET
        wait_for(f"Orca's handling every queued event before {before}", idle)

    def lines(self):
        self.read()
        return self.spoken

    def start(self):
        """Forgets what was spoken so far."""
        self.mark = len(self.lines())

    def since(self):
        return self.lines()[self.mark:]

    def expect(self, command, text):
        """Waits until Orca has spoken the text since start(), and notes a
        failure if it has not; the commands after it are still tried."""
        end = time.monotonic() + SPEAKING
        while time.monotonic() < end:
            if any(text in line for line in self.since()):
                # What follows at once belongs to the same command.
                time.sleep(0.5)
                ok(f"after {command} Orca spoke {self.since()}")
                return
            time.sleep(0.1)
        failure = f"after {command} Orca did not speak '{text}'; it spoke {self.since()}"
        dropped = self.dropped_in_flood(text)
        if dropped:
            failure += "; Orca dropped the notification unspoken in a flood of events"
        failures.append((failure, dropped))
        print(f"not ok: {failure}")

    def dropped_in_flood(self, text):
        """Whether Orca was given the notification with the text and then
        threw it away with its queue, as it does when events come faster than
        it takes them."""
        with open(self.log, encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        shown = [i for i, line in enumerate(lines)
                 if "Queueing object:state-changed:showing [notification | " + text in line]
        return bool(shown) and any("due to flood" in line for line in lines[shown[-1]:])


def main():
    program, data = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    qt_dialog = sys.argv[3:] == ["qt-dialog"]
    # Orca throws away its queue, notifications and all, when events come
    # faster than it takes them, as they may on a loaded machine: a run whose
    # every miss is that is tried once more. A notification never given to
    # Orca fails at once.
    for attempt in (1, 2):
        failures.clear()
        attempt_run(program, data, qt_dialog)
        if not failures:
            return
        for failure, _ in failures:
            print(f"FAIL: {failure}", file=sys.stderr)
        if attempt == 2 or not all(dropped for _, dropped in failures):
            sys.exit(1)
        print("Orca dropped every missed outcome in a flood of events: once more")


def attempt_run(program, data, qt_dialog):
    work = tempfile.mkdtemp()
    processes = []
    try:
        run(program, data, work, processes, qt_dialog)
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)


def private_env(work):
    """A home and settings of their own, no sound and no dconf."""
    home = os.path.join(work, "home")
    for sub in ("config", "data", "cache"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                XDG_DATA_HOME=os.path.join(home, "data"),
                XDG_CACHE_HOME=os.path.join(home, "cache"), GSETTINGS_BACKEND="memory")


def run(program, data, work, processes, qt_dialog):
    env = private_env(work)
    export = os.path.join(work, "VK1ABC_A1.txt")
    shutil.copy(os.path.join(data, "single-op.log"), export)
    saved = os.path.join(work, "VK1ABC")

    processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_for("openbox's start", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
        text=True).stdout)

    log = os.path.join(work, "orca.log")
    orca_output = open(os.path.join(work, "orca.out"), "w")
    processes.append(subprocess.Popen([sys.executable, "-c", ORCA, log], env=env,
                                      stdout=orca_output, stderr=subprocess.STDOUT))
    speech = Speech(log)

    def started():
        with open(log, encoding="utf-8", errors="replace") as f:
            return "ORCA: Starting ATSPI registry." in f.read()
    wait_for("Orca's start", lambda: os.path.exists(log) and started())
    ok("Orca started")

    processes.append(subprocess.Popen(
        [program], cwd=work,
        env=dict(env, QT_QPA_PLATFORM="xcb", QT_QPA_PLATFORMTHEME="" if qt_dialog else "gtk3")))
    main_window = wait_for("the main window", lambda: x11_window(f"{TITLE}$"))
    speech.expect("the start", "Load push button")

    # Load has the focus at start; the open dialog takes the export's path.
    x11("windowactivate", "--sync", main_window)
    answer(OPEN_TITLE, export, speech)
    speech.expect("a Load", "FILE LOADED")
    if qt_dialog:
        # The window manager gives the window the keyboard again, as it would
        # an operator's; the test asks nothing of it.
        wait_for("the main window's taking the keyboard again",
                 lambda: x11("getwindowfocus") == [main_window])
        speech.start()
        keys("Tab")
        speech.expect("a Tab after Qt's own open dialog", "Club")
        return

    # Mode typed in the wrong case: Save is refused and says why.
    for value in ["Capital Radio Club", "NON-ASSISTED", "ssb", "LOW", "1.2G", "qf44nr",
                  "SINGLE-OP", "ONE", "vk1abc vk1xyz"]:
        keys("Tab")
        replace(value)
    to_save(speech, ["Tab"])
    speech.settle("a refused Save")
    speech.start()
    keys("space")
    speech.expect("a refused Save", "please fill in mode box with acceptable value")
    if x11_window(SAVE_TITLE):
        fail("a Mode of 'ssb' was accepted")

    # Mode corrected, seven controls up, and Save again.
    for _ in range(7):
        move(speech, "shift+Tab")
    replace("SSB")
    for _ in range(6):
        move(speech, "Tab")
    to_save(speech, ["Tab"])
    # The save dialog opens in the export's folder: a short name is fewer keys
    # to lose.
    answer(SAVE_TITLE, "VK1ABC", speech)
    speech.expect("a Save", f"DATA SAVED TO: {saved}")
    if not os.path.exists(saved):
        fail(f"the Save wrote no {saved}")


def move(speech, key):
    """Moves the focus by one control and waits until Orca has spoken it and
    handled the rest of that move's events: keys sent while Orca holds the
    program up are lost, and a focus that Orca takes news of only after it has
    moved on is never Orca's, so that Orca would not speak it again."""
    speech.start()
    keys(key)
    wait_for("Orca's speaking the newly focused control", speech.since)
    speech.settle(f"the key after {key}")


def to_save(speech, moves):
    """Moves the focus to Save and waits until the program has taken every key
    typed before: Orca's answering each key may hold it up for a while."""
    speech.start()
    keys(*moves)
    wait_for("Orca's speaking the Save button",
             lambda: any("Save push button" in line for line in speech.since()), 150)


def answer(title, path, speech):
    """Presses the focused button, types the path into the file dialog that it
    opens and closes the dialog with Return."""
    speech.settle(f"opening the dialog '{title}'")
    speech.start()
    keys("space")
    dialog = wait_for(f"the dialog '{title}'", lambda: x11_window(title))
    x11("windowactivate", "--sync", dialog)
    # Keys typed before the dialog has the focus would be lost.
    wait_for(f"the dialog '{title}' taking the focus", lambda: x11("getwindowfocus") == [dialog])
    # Keys that reach the dialog while Orca holds it up are lost: as an
    # operator would, type the name again over what the field holds.
    for _ in range(5):
        replace(path)
        speech.settle(f"closing the dialog '{title}'")
        speech.start()
        keys("Return")
        # Return may first close the list of completions for the typed name.
        if gone(title, 5):
            return
        keys("Return")
        if gone(title, 5):
            return
    fail(f"the dialog '{title}' stayed open")


def gone(title, seconds):
    end = time.monotonic() + seconds
    while x11_window(title):
        if time.monotonic() >= end:
            return False
        time.sleep(0.1)
    return True


if __name__ == "__main__":
    main()
