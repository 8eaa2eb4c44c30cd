#!/usr/bin/python3
"""Reads and works the running program through the AT-SPI accessibility bus, as a screen reader
does. Each command finds its objects by role and name in the tree of the application whose
process id is given, waits for them at most the time given, and exits 0 on success, 1 with a
reason on stderr otherwise. Used by steps_accessibility.sh.

  a11y_probe.py PID wait ROLE NAME [SECONDS]          an object of the role whose name is NAME
  a11y_probe.py PID wait-text ROLE TEXT [SECONDS]     an object whose name contains TEXT
  a11y_probe.py PID set-text ROLE NAME TEXT           the field's text, through EditableText
  a11y_probe.py PID wait-value ROLE NAME TEXT [SECS]  the field whose name is NAME holds TEXT
  a11y_probe.py PID press ROLE NAME [SECONDS]         the object's first action
  a11y_probe.py PID press-last ROLE NAME [SECONDS]    the same, of the last such object in the
                                                      tree (a layer over the page comes last)
  a11y_probe.py PID press-row LIST_NAME TEXT          the list row whose name contains TEXT
  a11y_probe.py PID press-text ROLE TEXT [SECONDS]    the first object with an action whose
                                                      name contains TEXT
  a11y_probe.py PID focus ROLE NAME                   the object takes the keyboard focus
  a11y_probe.py PID hear TEXT SECONDS -- CMD...       runs CMD, then waits for an event that a
                                                      screen reader speaks carrying TEXT: an alert
                                                      shown or renamed, or an announcement
  a11y_probe.py PID dump                              the tree, for a failure's report

ROLE is an AT-SPI role name as pyatspi spells it ("push button", "text", "list item", ...) or
"any". Names are compared after removing surrounding spaces.
"""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

SHOWN = (pyatspi.STATE_SHOWING, pyatspi.STATE_VISIBLE)


def poll(get, seconds):
    """What get() returns once it is not None, asked again every 0.2 s; None after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = get()
        if value is not None:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.2)


def application(pid, seconds=30):
    def ours():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None

    app = poll(ours, seconds)
    if app is None:
        raise SystemExit(f"no application of process {pid} on the accessibility bus")
    return app


def shown(obj):
    try:
        states = obj.getState()
        return all(states.contains(s) for s in SHOWN)
    except Exception:
        return False


def walk(obj, depth=0):
    """Every shown object under obj, depth first."""
    if obj is None or depth > 60:
        return
    yield obj
    try:
        count = obj.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = obj.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None and shown(child):
            yield from walk(child, depth + 1)


def role_matches(obj, role):
    return role == "any" or obj.getRoleName() == role


def name_of(obj):
    try:
        return (obj.name or "").strip()
    except Exception:
        return ""


def find(app, role, test, seconds):
    def first():
        for obj in walk(app):
            try:
                if role_matches(obj, role) and test(name_of(obj)):
                    return obj
            except Exception:
                continue
        return None

    return poll(first, seconds)


def need(obj, what):
    if obj is None:
        raise SystemExit(f"not found: {what}")
    return obj


def user_actions(obj):
    """The object's actions a user takes on it (taking the focus is not one)."""
    try:
        action = obj.queryAction()
        return [(i, action.getName(i)) for i in range(action.nActions)
                if action.getName(i) != "SetFocus"]
    except Exception:
        return []


def do_action(obj):
    actions = user_actions(obj)
    if not actions:
        raise SystemExit(f"'{name_of(obj)}' has no action")
    names = [name for _, name in actions]
    index = actions[names.index("Press")][0] if "Press" in names else actions[0][0]
    if not obj.queryAction().doAction(index):
        raise SystemExit(f"'{name_of(obj)}' refused its action {index}")


def dump(app):
    def out(obj, depth):
        try:
            print("  " * depth + f"[{obj.getRoleName()}] {name_of(obj)!r}")
            for i in range(obj.childCount):
                child = obj.getChildAtIndex(i)
                if child is not None and shown(child):
                    out(child, depth + 1)
        except Exception:
            pass

    out(app, 0)


def texts_of(obj):
    """What a screen reader would read of an object: its name and its text, and those of the
    objects inside it."""
    found = []
    for o in walk(obj):
        found.append(name_of(o))
        try:
            text = o.queryText()
            found.append(text.getText(0, text.characterCount))
        except Exception:
            pass
    return " ".join(found)


def hear(app, wanted, seconds, command):
    """Runs the command, then waits for an event that a screen reader presents as something to
    speak at once: an object of the alert (or notification) role shown or renamed, or an
    announcement, carrying the wanted text."""
    heard = []
    loop = GLib.MainLoop()
    speaking_roles = {pyatspi.ROLE_ALERT, pyatspi.ROLE_NOTIFICATION}

    def on_event(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != app.get_process_id():
                return
            text = ""
            if event.type.startswith("object:announcement"):
                text = str(event.any_data)
            elif source.getRole() in speaking_roles:
                if event.type.startswith("object:state-changed:showing") and not event.detail1:
                    return
                text = texts_of(source)
            if wanted in text:
                heard.append(f"{event.type} from [{source.getRoleName()}] {text!r}")
                loop.quit()
        except Exception:
            pass

    kinds = [
        "object:state-changed:showing",
        "object:property-change:accessible-name",
        "object:text-changed:insert",
        "object:announcement",
        "window:create",
    ]
    for kind in kinds:
        pyatspi.Registry.registerEventListener(on_event, kind)
    # The program learns of the new listeners over the bus; the command runs once it has.
    failed = []

    def trigger():
        if subprocess.run(command).returncode != 0:
            failed.append(" ".join(command))
            loop.quit()
        GLib.timeout_add(int(seconds * 1000), loop.quit)
        return False

    GLib.timeout_add(500, trigger)
    loop.run()
    for kind in kinds:
        pyatspi.Registry.deregisterEventListener(on_event, kind)
    if failed:
        raise SystemExit(f"the command failed: {failed[0]}")
    if not heard:
        raise SystemExit(f"no alert or announcement carrying {wanted!r} within {seconds}s")
    print(heard[0])


def main(argv):
    pid = int(argv[1])
    command = argv[2]
    args = argv[3:]
    app = application(pid)
    if command == "wait":
        role, name = args[0], args[1]
        seconds = float(args[2]) if len(args) > 2 else 20
        need(find(app, role, lambda n: n == name, seconds), f"{role} '{name}'")
    elif command == "wait-text":
        role, text = args[0], args[1]
        seconds = float(args[2]) if len(args) > 2 else 20
        obj = need(find(app, role, lambda n: text in n, seconds), f"{role} containing '{text}'")
        print(name_of(obj))
    elif command == "set-text":
        role, name, text = args
        obj = need(find(app, role, lambda n: n == name, 20), f"{role} '{name}'")
        editable = obj.queryEditableText()
        editable.setTextContents(text)
    elif command == "wait-value":
        role, name, value = args[0], args[1], args[2]
        seconds = float(args[3]) if len(args) > 3 else 20

        def holding():
            obj = find(app, role, lambda n: n == name, 0)
            if obj is None:
                return None
            text = obj.queryText()
            return obj if value in text.getText(0, text.characterCount) else None

        need(poll(holding, seconds), f"{role} '{name}' holding '{value}'")
    elif command == "press":
        role, name = args[0], args[1]
        seconds = float(args[2]) if len(args) > 2 else 20
        do_action(need(find(app, role, lambda n: n == name, seconds), f"{role} '{name}'"))
    elif command == "press-last":
        role, name = args[0], args[1]
        seconds = float(args[2]) if len(args) > 2 else 20
        def last():
            hits = [o for o in walk(app) if role_matches(o, role) and name_of(o) == name]
            return hits[-1] if hits else None

        do_action(need(poll(last, seconds), f"{role} '{name}'"))
    elif command == "press-text":
        role, text = args[0], args[1]
        seconds = float(args[2]) if len(args) > 2 else 20

        def pressable():
            return next((o for o in walk(app)
                         if role_matches(o, role) and text in name_of(o) and user_actions(o)), None)

        do_action(need(poll(pressable, seconds),
                       f"a {role} with an action whose name contains '{text}'"))
    elif command == "press-row":
        list_name, text = args
        rows = need(find(app, "list", lambda n: n == list_name, 20), f"list '{list_name}'")
        row = need(find(rows, "list item", lambda n: text in n, 20),
                   f"a row of '{list_name}' containing '{text}'")
        do_action(row)
    elif command == "focus":
        role, name = args
        obj = need(find(app, role, lambda n: n == name, 20), f"{role} '{name}'")
        if not obj.queryComponent().grabFocus():
            raise SystemExit(f"'{name}' did not take the focus")
    elif command == "hear":
        text, seconds = args[0], float(args[1])
        if args[2] != "--":
            raise SystemExit("hear TEXT SECONDS -- COMMAND...")
        hear(app, text, seconds, args[3:])
    elif command == "dump":
        dump(app)
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
