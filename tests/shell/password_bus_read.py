#!/usr/bin/python3
"""Reads the accessibility bus while password_bus_probe types, and fails when a character typed
into a password field is on it. The user name field's text must come through, so that a silent
bus (no bridge, nobody listening) cannot pass.

Usage: password_bus_read.py <password_bus_probe>; run on a display with a session bus of its
own (password_bus.sh)."""
import select
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

PASSWORD = "XY9Q"  # what the probe types into its password fields
USER_NAME = "kim.done"  # what it types into the user name field, around them
ROUND_SECONDS = 10
ROUNDS = 6


def line_from(probe, deadline):
    """The probe's next line of output, or None when it has none by the deadline."""
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([probe.stdout], [], [], left)[0]:
            return None
        line = probe.stdout.readline()
        if not line:
            return None
        return line.decode().strip()


def main():
    probe = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        if line_from(probe, time.monotonic() + 60) != "ready":
            print("the probe did not start")
            return 1
        return read(probe)
    finally:
        if probe.poll() is None:
            try:
                probe.stdin.write(b"quit\n")
                probe.stdin.flush()
                probe.wait(timeout=20)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                probe.kill()
                probe.wait()


def read(probe):
    seen = []  # (round, password field?, kind, text) of every text change on the bus
    state = {"round": 0, "typed": ""}

    def on_text(event):
        try:
            hidden = event.source.getRole() == pyatspi.ROLE_PASSWORD_TEXT
        except Exception:  # the source may be gone already
            hidden = False
        text = event.any_data if isinstance(event.any_data, str) else ""
        kind = event.type.split(":")[-1]
        seen.append((state["round"], hidden, kind, text))
        if not hidden and kind == "insert":
            state["typed"] += text
            # Compared as letters, not in order: the bus client may hand over an event it had
            # to look up after later ones.
            if sorted(state["typed"]) == sorted(USER_NAME):
                pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(on_text, "object:text-changed")
    # The bridge learns of the listener over the bus, a moment after it is registered: typing
    # goes round until one round arrives whole, from its first character to its last.
    whole = None
    for n in range(1, ROUNDS + 1):
        state["round"] = n
        state["typed"] = ""
        probe.stdin.write(b"type\n")
        probe.stdin.flush()
        late = {"fired": False}

        def give_up():
            late["fired"] = True
            pyatspi.Registry.stop()
            return False

        deadline = GLib.timeout_add_seconds(ROUND_SECONDS, give_up)
        pyatspi.Registry.start()
        if not late["fired"]:
            GLib.source_remove(deadline)
        if sorted(state["typed"]) == sorted(USER_NAME):
            whole = n
            break
        # The bridge may have asked for the listeners before this one was registered and missed
        # the news of it on a busy machine: registered again, it hears of it again.
        pyatspi.Registry.deregisterEventListener(on_text, "object:text-changed")
        pyatspi.Registry.registerEventListener(on_text, "object:text-changed")
    pyatspi.Registry.deregisterEventListener(on_text, "object:text-changed")

    for event in seen:
        print("round %d %s %s %r" % (event[0], "password" if event[1] else "other", event[2],
                                     event[3]))
    if whole is None:
        print("FAIL: the user name field's typing never came through whole")
        return 1
    leaked = [e for e in seen if any(c in e[3] for c in PASSWORD)]
    if leaked:
        print("FAIL: typed password characters on the bus: %r" % leaked)
        return 1
    masked = [e for e in seen if e[0] == whole and e[1]]
    if not any(e[2] == "insert" and e[3] for e in masked):
        print("FAIL: nothing of the password fields' typing came through")
        return 1
    if any(set(e[3]) - {"*"} for e in masked):
        print("FAIL: a password field sent more than its mask: %r" % masked)
        return 1
    print("PASS: round %d whole, the password fields sent %d masked changes" % (whole, len(masked)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
