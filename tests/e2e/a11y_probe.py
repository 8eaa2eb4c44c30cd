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
  a11y_probe.py PID where-enabled ROLE NAME [SECS]    where, once the object is also enabled (what
  a11y_probe.py PID where-enabled-text ROLE TEXT [S]  a click is about to press); the same by text
  a11y_probe.py PID focus-last ROLE NAME              the last such object takes the focus
  a11y_probe.py PID dialog [SECONDS]                  waits for a dialog, prints what it reads
  a11y_probe.py PID no-dialog [SECONDS]               waits until no dialog is shown
  a11y_probe.py PID focused                           the focused object: its role, name and
                                                      extents, as "[ROLE] 'NAME' at X,Y WxH"
  a11y_probe.py PID wait-focus ROLE NAME [SECONDS]    the focus on the object of that role and
                                                      name (the focused object printed); NAME
                                                      may name several, split by "|"
  a11y_probe.py PID extents ROLE NAME                 where the last such object is drawn:
                                                      "X Y W H"
  a11y_probe.py PID text-of ROLE NAME                 the last such field's text
  a11y_probe.py PID tab-road ROLE NAME MAX            presses Tab (real X keys) from where the
                                                      focus is until it reaches the object, at
                                                      most MAX times; prints each stop and
                                                      "presses: N", and fails when a stop is
                                                      read before the one it follows (above it,
                                                      or left of it in the same row)
  a11y_probe.py PID follow-focus FILE                 listens to focus events as a screen
                                                      reader does, until ended: "listening" is
                                                      written to FILE once the program knows of
                                                      the listener, then each object that takes
                                                      the focus, "[ROLE] 'NAME'", a line each
                                                      (while anything listens, the program hands
                                                      every key to the bus before it acts on it)
  a11y_probe.py PID names ROLE WITHIN_ROLE WITHIN     the names of the objects of the role shown
                                                      inside the first object of WITHIN_ROLE
                                                      named WITHIN, a line each, in tree order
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


def follow_focus(app, path):
    """Appends each object of the program that takes the focus to the file, until killed."""
    out = open(path, "a", buffering=1)

    def handle(event):
        try:
            if event.detail1 and ours(app, event):
                out.write(f"[{event.source.getRoleName()}] {name_of(event.source)!r}\n")
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(handle, "object:state-changed:focused")

    # The program learns of the new listener over the bus.
    def told():
        out.write("listening\n")
        return False

    GLib.timeout_add(1000, told)
    GLib.MainLoop().run()


BARS = ("page tab", "page tab list")
STOPS = ("push button", "toggle button", "text", "password text", "check box", "radio button",
         "combo box", "list", "list item", "spin button", "slider", "link", "page tab")


def last_named(app, role, name, seconds):
    """The last shown object of the role and name in the tree: on a layer over a page, the
    layer's own."""
    def last():
        hits = [o for o in walk(app) if role_matches(o, role) and name_of(o) == name]
        return hits[-1] if hits else None

    return poll(last, seconds)


def focused_object(app):
    """The object holding the keyboard focus, or None: the innermost one (a list's row before
    the list), not a field's nameless viewport. The bar's current tab reads as focused as long
    as the bar is current in its window, so it counts only when nothing else is focused."""
    found = []
    for obj in walk(app):
        try:
            if obj.getState().contains(pyatspi.STATE_FOCUSED):
                found.append(obj)
        except Exception:
            continue
    inside = [o for o in found if o.getRoleName() not in BARS and
              not (o.getRoleName() == "filler" and not name_of(o))]
    if inside:
        return inside[-1]
    return found[-1] if found else None


def first_stop(app):
    """The control read first in the window: the topmost, then leftmost, that takes the focus."""
    best = None
    for obj in walk(app):
        try:
            if obj.getRoleName() not in STOPS or \
                    not obj.getState().contains(pyatspi.STATE_FOCUSABLE):
                continue
            x, y, w, h = extents_of(obj)
            if w > 0 and h > 0 and (best is None or (y, x) < best[0]):
                best = ((y, x), obj)
        except Exception:
            continue
    return best[1] if best else None


def extents_of(obj):
    box = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)


def described(obj):
    try:
        x, y, w, h = extents_of(obj)
        return f"[{obj.getRoleName()}] {name_of(obj)!r} at {x},{y} {w}x{h}"
    except Exception:
        return "(gone)"


def text_of(obj):
    text = obj.queryText()
    return text.getText(0, text.characterCount)


def read_before(first, second):
    """Whether `second` is read after `first`: lower down, or in the same row (their tops within
    half the smaller height) and not to its left."""
    fx, fy, fw, fh = first
    sx, sy, sw, sh = second
    if abs(sy - fy) * 2 <= min(fh, sh):
        return sx >= fx
    return sy > fy


def settled_extents(obj):
    """The object's extents once the pane it is in has stopped scrolling to it: the same twice,
    a tenth of a second apart (at most three seconds)."""
    last = extents_of(obj)
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = extents_of(obj)
        if now == last:
            return now
        last = now
    return last


def tab_road(app, role, name, presses_at_most):
    """Tab pressed as the keyboard sends it, one press at a time, each waited for until the focus
    has moved, until the focus reaches the named object. Each stop's place is compared with the
    one before it in the same scroll (both read after the press)."""
    start = need(poll(lambda: focused_object(app), 10), "a focused object to start from")
    print(f"starts on {described(start)}")
    stops = [start]
    out_of_order = []
    previous = start
    previous_key = described(start)
    for press in range(1, presses_at_most + 1):
        subprocess.run(["xdotool", "key", "Tab"], check=True)

        def moved():
            now = focused_object(app)
            return now if now is not None and described(now) != previous_key else None

        now = poll(moved, 10)
        if now is None:
            raise SystemExit(f"Tab {press} did not move the focus from {previous_key}")
        settled_extents(now)
        key = described(now)
        try:
            # Round from the last control to the first is the one step back up allowed.
            if not read_before(extents_of(previous), extents_of(now)) and \
                    described(first_stop(app)) != key:
                out_of_order.append(f"press {press}: {key} comes after {described(previous)}")
        except Exception:
            pass
        print(f"{press:3d} {key}")
        stops.append(now)
        if role_matches(now, role) and name_of(now) == name:
            print(f"presses: {press}")
            if out_of_order:
                raise SystemExit("Tab goes against the reading order:\n  " +
                                 "\n  ".join(out_of_order))
            return
        previous, previous_key = now, key
    raise SystemExit(f"{role} '{name}' not reached in {presses_at_most} presses of Tab")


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
    elif command in ("where", "where-text", "where-enabled", "where-enabled-text"):
        role, name = args[0], args[1]
        seconds = float(args[2]) if len(args) > 2 else 20
        exact = not command.endswith("-text")
        enabled = command.startswith("where-enabled")

        def drawn():
            obj = find(app, role, lambda n: n == name if exact else name in n, 0)
            if obj is None:
                return None
            if enabled and not obj.getState().contains(pyatspi.STATE_ENABLED):
                return None
            box = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if box.width <= 0 or box.height <= 0:
                return None
            return f"{box.x + box.width // 2} {box.y + box.height // 2}"

        what = "drawn and enabled" if enabled else "drawn"
        print(need(poll(drawn, seconds), f"{role} '{name}' {what}"))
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
    elif command == "focus-last":
        role, name = args
        obj = need(last_named(app, role, name, 20), f"{role} '{name}'")
        if not obj.queryComponent().grabFocus():
            raise SystemExit(f"'{name}' did not take the focus")
    elif command == "dialog":
        seconds = float(args[0]) if args else 20
        obj = need(find(app, "dialog", lambda n: True, seconds), f"a dialog within {seconds}s")
        print(" ".join(texts_of(obj).split()))
    elif command == "no-dialog":
        seconds = float(args[0]) if args else 20
        if poll(lambda: None if find(app, "dialog", lambda n: True, 0) else True,
                seconds) is None:
            raise SystemExit(f"a dialog still open after {seconds}s")
    elif command == "focused":
        print(described(need(poll(lambda: focused_object(app), 10), "a focused object")))
    elif command == "wait-focus":
        role, name = args[0], args[1]
        seconds = float(args[2]) if len(args) > 2 else 20
        names = name.split("|")

        def there():
            now = focused_object(app)
            return now if now is not None and role_matches(now, role) and \
                name_of(now) in names else None

        obj = poll(there, seconds)
        if obj is None:
            now = focused_object(app)
            raise SystemExit(f"the focus is on {described(now) if now else 'nothing'},"
                             f" not on {role} '{name}'")
        print(described(obj))
    elif command == "extents":
        role, name = args
        print(*extents_of(need(last_named(app, role, name, 20), f"{role} '{name}'")))
    elif command == "text-of":
        role, name = args
        print(text_of(need(last_named(app, role, name, 20), f"{role} '{name}'")))
    elif command == "tab-road":
        tab_road(app, args[0], args[1], int(args[2]))
    elif command == "follow-focus":
        follow_focus(app, args[0])
    elif command == "names":
        role, within_role, within = args
        scope = need(find(app, within_role, lambda n: n == within, 20),
                     f"{within_role} '{within}'")
        for obj in walk(scope):
            if obj is not scope and role_matches(obj, role):
                print(name_of(obj))
    elif command == "dump":
        dump(app)
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
