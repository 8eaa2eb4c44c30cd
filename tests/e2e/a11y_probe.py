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
  a11y_probe.py PID count SECONDS [--speaks TEXT N] [--hidden-focus N] -- CMD...
                                                      runs CMD, then listens SECONDS and counts
                                                      what a screen reader speaks carrying TEXT
                                                      (the events `hear` waits for) and the
                                                      objects that take the focus while hidden;
                                                      fails when a count differs from N
  a11y_probe.py PID where ROLE NAME [SECONDS]         the middle of the object as drawn, "X Y" in
                                                      screen points, once it is on the screen
                                                      with a size (where the pointer clicks it)
  a11y_probe.py PID where-text ROLE TEXT [SECONDS]    the same, of the first object whose name
                                                      contains TEXT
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


SPEAKING_ROLES = (pyatspi.ROLE_ALERT, pyatspi.ROLE_NOTIFICATION)
SPOKEN_KINDS = [
    "object:state-changed:showing",
    "object:property-change:accessible-name",
    "object:text-changed:insert",
    "object:announcement",
    "window:create",
]


def spoken_text(event):
    """What a screen reader says at once for the event, or None when it says nothing: the text
    of an alert (or notification) shown or renamed, or an announcement's."""
    if event.type.startswith("object:announcement"):
        return str(event.any_data)
    if event.source.getRole() in SPEAKING_ROLES:
        if event.type.startswith("object:state-changed:showing") and not event.detail1:
            return None
        return texts_of(event.source)
    return None


def ours(app, event):
    source = event.source
    return source is not None and source.get_process_id() == app.get_process_id()


def listen(kinds, on_event, seconds, command):
    """Runs the command once the program knows of the listeners, then calls on_event for each
    event of the kinds until `seconds` have passed (or on_event returns True). Returns the
    command when it failed, else None."""
    loop = GLib.MainLoop()
    failed = []

    def handle(event):
        try:
            if on_event(event):
                loop.quit()
        except Exception:
            pass

    # The command runs beside the loop: events are read as they come, while what they are about
    # is still as it was then (read after the command, a page since left would read as hidden).
    def ended(child):
        if child.poll() is None:
            return True
        if child.returncode != 0:
            failed.append(" ".join(command))
            loop.quit()
        else:
            GLib.timeout_add(int(seconds * 1000), loop.quit)
        return False

    children = []

    def trigger():
        children.append(subprocess.Popen(command))
        GLib.timeout_add(100, ended, children[0])
        return False

    for kind in kinds:
        pyatspi.Registry.registerEventListener(handle, kind)
    # The program learns of the new listeners over the bus; the command runs once it has.
    GLib.timeout_add(500, trigger)
    loop.run()
    for kind in kinds:
        pyatspi.Registry.deregisterEventListener(handle, kind)
    # Heard before the command ended: it still ends before the next step starts.
    for child in children:
        try:
            child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
    return failed[0] if failed else None


def hidden_part(obj):
    """Why the object is not on screen for a user (it, or the part around it, is hidden), or
    None when it is shown."""
    try:
        states = obj.getState()
        if not states.contains(pyatspi.STATE_VISIBLE):
            return "not visible"
        if not states.contains(pyatspi.STATE_SHOWING):
            return "not showing"
        parent = obj.parent
        depth = 0
        while parent is not None and depth < 60 and parent.getRole() != pyatspi.ROLE_APPLICATION:
            if not parent.getState().contains(pyatspi.STATE_VISIBLE):
                return f"inside hidden [{parent.getRoleName()}] {name_of(parent)!r}"
            parent = parent.parent
            depth += 1
    except Exception as e:
        return f"gone ({e.__class__.__name__})"
    return None


def count(app, seconds, speaks, hidden_focus, command):
    """Runs the command and listens: how often the wanted text is spoken, and which objects take
    the focus while hidden. Each count is printed with what it counted."""
    spoken = []
    hidden = []
    left = []
    started = time.monotonic()

    def on_event(event):
        if not ours(app, event):
            return False
        if event.type.startswith("object:state-changed:focused"):
            if event.detail1:
                why = hidden_part(event.source)
                if why is not None:
                    try:
                        still = event.source.getState().contains(pyatspi.STATE_FOCUSED)
                    except Exception:
                        still = False
                    what = (f"[{event.source.getRoleName()}] {name_of(event.source)!r}: {why}"
                            f" ({time.monotonic() - started:.2f}s)")
                    # Read late (a busy machine), an object the focus has since left may have
                    # been hidden after it: only one hidden while it holds the focus is a fault.
                    (hidden if still else left).append(what)
            return False
        if speaks is not None:
            text = spoken_text(event)
            if text is not None and speaks[0] in text:
                spoken.append(f"{event.type} from [{event.source.getRoleName()}] {text!r}")
        return False

    failed = listen(SPOKEN_KINDS + ["object:state-changed:focused"], on_event, seconds, command)
    wrong = [f"the command failed: {failed}"] if failed else []
    if speaks is not None:
        print(f"spoken carrying {speaks[0]!r}: {len(spoken)}")
        for line in spoken:
            print(f"  {line}")
        if len(spoken) != speaks[1]:
            wrong.append(f"{speaks[0]!r} spoken {len(spoken)} times, not {speaks[1]}")
    print(f"focus taken while hidden: {len(hidden)}")
    for line in hidden:
        print(f"  {line}")
    if left:
        print(f"hidden when read, the focus gone on (not counted): {len(left)}")
        for line in left:
            print(f"  {line}")
    if hidden_focus is not None and len(hidden) != hidden_focus:
        wrong.append(f"{len(hidden)} objects took the focus while hidden, not {hidden_focus}")
    if wrong:
        raise SystemExit("; ".join(wrong))


def hear(app, wanted, seconds, command):
    """Runs the command, then waits for an event that a screen reader presents as something to
    speak at once, carrying the wanted text."""
    heard = []

    def on_event(event):
        if not ours(app, event):
            return False
        text = spoken_text(event)
        if text is not None and wanted in text:
            heard.append(f"{event.type} from [{event.source.getRoleName()}] {text!r}")
            return True
        return False

    failed = listen(SPOKEN_KINDS, on_event, seconds, command)
    if failed:
        raise SystemExit(f"the command failed: {failed}")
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
    elif command in ("where", "where-text"):
        role, name = args[0], args[1]
        seconds = float(args[2]) if len(args) > 2 else 20
        exact = command == "where"

        def drawn():
            obj = find(app, role, lambda n: n == name if exact else name in n, 0)
            if obj is None:
                return None
            box = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if box.width <= 0 or box.height <= 0:
                return None
            return f"{box.x + box.width // 2} {box.y + box.height // 2}"

        print(need(poll(drawn, seconds), f"{role} '{name}' drawn"))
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
    elif command == "count":
        seconds = float(args[0])
        speaks, hidden_focus = None, None
        rest = args[1:]
        while rest and rest[0] != "--":
            if rest[0] == "--speaks":
                speaks = (rest[1], int(rest[2]))
                rest = rest[3:]
            elif rest[0] == "--hidden-focus":
                hidden_focus = int(rest[1])
                rest = rest[2:]
            else:
                raise SystemExit(f"count: unknown option {rest[0]}")
        if not rest:
            raise SystemExit("count SECONDS [--speaks TEXT N] [--hidden-focus N] -- COMMAND...")
        count(app, seconds, speaks, hidden_focus, rest[1:])
    elif command == "dump":
        dump(app)
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
