# The helpers every end-to-end suite uses, sourced by run_e2e.sh: a network namespace of its own,
# a work folder with the request log and the program's data, starting and stopping the program and
# the fake backend, waiting, clicking and reading the stored preferences. Expects root, port and
# artefacts to be set.

# The fake backend listens on the loopback port that the test catalogue names. The run takes a
# network namespace of its own, with a loopback of its own, where that port is always free
# whatever else runs on the machine (several suites run at once, each in its own namespace). The
# X server is still reached through its socket file.
if [[ -z "${NELVO_E2E_OWN_NETWORK:-}" ]]; then
    export NELVO_E2E_OWN_NETWORK=1
    if unshare --net true 2>/dev/null; then
        exec unshare --net "$0" "$@"
    fi
    exec unshare --map-root-user --net "$0" "$@"
fi
ip link set lo up
# No desktop session bus: the credential key lives in the key file, as on a desktop without a
# keyring (the keyring has a test of its own). A bus started on demand would bring up a keyring
# whose first-use password prompt takes the keyboard from the program.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/nelvo-e2e-bus
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png
work=$(mktemp -d)
log="$work/requests.log"
touch "$log"
prefs="$work/data/Nelvo/Nelvo Alerts/preferences.json"
server_pid=""
app_pid=""

cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    import -window root "$artefacts/failure.png" 2>/dev/null || true
    echo "--- fake backend output ---" >&2; cat "$work/server.out" >&2 || true
    echo "--- requests ---" >&2; cat "$log" >&2 || true
    echo "--- program output ---" >&2; tail -n 40 "$work/app.out" >&2 || true
    exit 1
}

# wait_for SECONDS DESCRIPTION COMMAND...: polls the command until it succeeds.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || fail "timed out after ${seconds}s waiting for $what"
        sleep 0.2
    done
}

stored_tab() {
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("QUARN_SELECTED_TAB_KEY",""))' "$prefs" 2>/dev/null
}
stored_tab_is() { [[ "$(stored_tab)" == "$1" ]]; }
window_id() { xdotool search --onlyvisible --name '^Nelvo Alerts$' | head -n 1; }
has_window() { [[ -n "$(window_id)" ]]; }
logged() { grep -q -- "$1" "$log"; }

now_ms() { date +%s%3N; }

# Sets shown_ms: the time from the start to the window being mapped. The program looks for
# programs on program_path when it is set (PATH otherwise).
start_program() {
    local started
    started=$(now_ms)
    # The program is ended with a signal below, so the leak check at exit would not run anyway;
    # it is switched off here and left to the widget tests. Other sanitizer reports still fail.
    XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb PATH="${program_path:-$PATH}" \
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$root/Nelvo_Alerts" >>"$work/app.out" 2>&1 &
    app_pid=$!
    wait_for 90 "the window to be mapped" has_window
    shown_ms=$(($(now_ms) - started))
    echo "window mapped after $shown_ms ms"
}

stop_program() {
    kill -TERM "$app_pid"
    local deadline=$((SECONDS + 20))
    while kill -0 "$app_pid" 2>/dev/null; do
        ((SECONDS < deadline)) || fail "the program did not end"
        sleep 0.2
    done
    app_pid=""
}

# Fails when the program's output (standard output and error, its libraries' lines too, of every
# start of the suite) holds any secret this suite handed it: a password, a session or
# administration token, the scanner key, as written or as an address or a form encodes it. The
# fake backend names them at its start; the suite's own passwords are among them.
no_secret_in_program_output() {
    local found
    found=$(python3 - "$work/server.out" "$work/app.out" "$dispatcher_password" "$super_password" <<'PY'
import sys, urllib.parse
server, output, *own = sys.argv[1:]
secrets = {l[len("secret: "):].rstrip("\n") for l in open(server) if l.startswith("secret: ")}
if not secrets:
    print("the fake backend named no secret")
    sys.exit()
secrets |= set(own)
forms = {}
for secret in secrets:
    for form in (secret, urllib.parse.quote(secret, safe=""), urllib.parse.quote_plus(secret)):
        forms[form.lower()] = secret
try:
    lines = open(output, encoding="utf-8", errors="replace").read().splitlines()
except FileNotFoundError:
    lines = []
for number, line in enumerate(lines, 1):
    for form, secret in forms.items():
        if form in line.lower():
            print(f"line {number} of the program's output holds the secret '{secret}': {line}")
            sys.exit()
PY
)
    [[ -z "$found" ]] || fail "$found"
}

# click_bar INDEX: the bar lies along the bottom of the window, five entries of about equal width.
click_bar() {
    local id geometry width height
    id=$(window_id)
    eval "$(xdotool getwindowgeometry --shell "$id")"
    width=$WIDTH
    height=$HEIGHT
    xdotool mousemove --window "$id" $(((2 * $1 + 1) * width / 10)) $((height - 22)) click 1
}

# start_server [--slow-catalogue MS]
start_server() {
    : >"$work/server.out"
    "$root/fake_backend_server" "$port" "$log" "$@" >"$work/server.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 150); do
        grep -q listening "$work/server.out" && break
        kill -0 "$server_pid" 2>/dev/null || fail "the fake backend ended"
        sleep 0.2
    done
    grep -q listening "$work/server.out" || fail "timed out after 30s waiting for the fake backend"
}

stop_server() {
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

# since MARKER: the requests logged after the marker line. A reader that stops at its first match
# (grep -q) closes the pipe while sed still writes a long log; under pipefail sed's broken pipe
# would turn a match into a miss, so sed's status does not count.
since() { sed -n "/^---- $1\$/,\$p" "$log" || true; }
count_since() { since "$1" | grep -c -- "$2" || true; }

# store_tab KEY: the tab the next start comes back to.
store_tab() {
    python3 - "$prefs" "$1" <<'PY'
import json, sys
path, key = sys.argv[1], sys.argv[2]
data = json.load(open(path))
data["QUARN_SELECTED_TAB_KEY"] = key
json.dump(data, open(path, "w"))
PY
}
# pref KEY: the stored value of a preference as JSON text, empty when absent.
pref() {
    python3 - "$prefs" "$1" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
print(json.dumps(data[sys.argv[2]]) if sys.argv[2] in data else "")
PY
}
# click_at X Y: a click at a point of the window.
click_at() { xdotool mousemove --window "$(window_id)" "$1" "$2" click 1; }
# The app bar's back arrow at the top left.
go_back() { click_at 26 20; }
# pixel X Y: the colour drawn at a point of the window, as #RRGGBB.
pixel() { import -window "$(window_id)" -crop "1x1+$1+$2" -depth 8 txt:- | grep -oE '#[0-9A-F]{6}' | head -n 1; }
# logged_since MARKER PATTERN: a request matching the pattern was logged after the marker line.
logged_since() { since "$1" | grep -q -- "$2"; }

# The fake backend's accounts (fake_backend_server.cpp): a level-2 dispatcher, who also has the
# scanner, and a level-5 super administrator with an administration token.
dispatcher_login="e2e.dispatcher"
dispatcher_password="correct horse 42"
super_login="e2e.super"
super_password="correct horse 43"

# fill_sign_in_form LOGIN PASSWORD: types into the sign-in form shown and signs in with Return.
fill_sign_in_form() {
    xdotool windowfocus "$(window_id)"
    sleep 0.5
    xdotool type --delay 20 "$1"
    xdotool key Tab
    xdotool type --delay 20 "$2"
    # Return in the password field signs in, as the button after it does.
    xdotool key Return
}

# sign_in LOGIN PASSWORD: a first start on the sign-in form signs in with the form, as a user
# does; the program is stopped once the session is stored, so the suite's starts restore it.
sign_in() {
    echo "---- sign in $1" >>"$log"
    start_program
    wait_for 60 "the catalogue request" logged_since "sign in $1" "GET /v2/deployment_servers.php"
    # The splash lasts four seconds from the moment it is shown.
    sleep 5
    fill_sign_in_form "$1" "$2"
    wait_for 30 "the sign-in request" logged_since "sign in $1" "POST /v2/login_mobile.php"
    wait_for 20 "the stored session" grep -q QUARN_TOKEN "$prefs"
    sleep 1
    stop_program
}

# The accessibility tree of the running program, read through AT-SPI as a screen reader reads it
# (a11y_probe.py), for the accessibility suite and for any suite that finds what it clicks by its
# role and name. The session bus is a private one that offers only the accessibility service (no
# keyring, so no password prompt takes the keyboard), and Qt is told to serve the tree without a
# desktop setting that asks for it; start_accessibility_bus comes before start_program.
a11y_dir=$(dirname "${BASH_SOURCE[0]}")
bus_pid=""

probe() { /usr/bin/python3 "$a11y_dir/a11y_probe.py" "$app_pid" "$@"; }
# probe_or_fail WHAT ARGS...: a probe command that must succeed; the tree goes to the report.
probe_or_fail() {
    local what=$1
    shift
    if ! probe "$@"; then
        probe dump >"$artefacts/tree.txt" 2>&1 || true
        fail "$what (the tree as read: $artefacts/tree.txt)"
    fi
}

# A session bus of the suite's own whose only service is the accessibility bus launcher.
start_accessibility_bus() {
    mkdir -p "$work/bus/services"
    cat >"$work/bus/services/org.a11y.Bus.service" <<EOF
[D-BUS Service]
Name=org.a11y.Bus
Exec=/usr/libexec/at-spi-bus-launcher
EOF
    cat >"$work/bus/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/bus</listen>
  <servicedir>$work/bus/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    dbus-daemon --config-file="$work/bus/session.conf" --fork \
        --print-address=3 --print-pid=4 3>"$work/bus/address" 4>"$work/bus/pid"
    bus_pid=$(cat "$work/bus/pid")
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus/address")
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    export NO_AT_BRIDGE=0
    unset AT_SPI_BUS_ADDRESS
    trap 'stop_accessibility_bus; cleanup' EXIT
}

# Ends the bus and what it started (the launcher, its bus and the registry), each by its id.
stop_accessibility_bus() {
    [[ -n "$bus_pid" ]] || return 0
    local child grandchild
    for child in $(pgrep -P "$bus_pid" || true); do
        for grandchild in $(pgrep -P "$child" || true); do
            kill "$grandchild" 2>/dev/null || true
        done
        kill "$child" 2>/dev/null || true
    done
    kill "$bus_pid" 2>/dev/null || true
    bus_pid=""
}

# Where a control stands is read from the screen, not written down: the program lays its pages
# out from their contents (a banner's kept room, a font), so a point fixed in a suite lands on
# whatever moved there.
# place_of ROLE NAME [where-text]: the middle of the control of that role and name (or whose name
# contains NAME, with where-text) as drawn now, "X Y" in points of the window.
place_of() {
    local at x y
    at=$(probe "${3:-where}" "$1" "$2" 20) || return 1
    eval "$(xdotool getwindowgeometry --shell "$(window_id)")"
    read -r x y <<<"$at"
    echo "$((x - X)) $((y - Y))"
}
# click_on ROLE NAME [where-text]: a click with the pointer in the middle of that control, where
# it is drawn now, once it is shown and enabled (the accessibility bus started).
click_on() {
    local at
    if ! at=$(place_of "$1" "$2" "where-enabled${3:+-text}"); then
        probe dump >"$artefacts/tree.txt" 2>&1 || true
        fail "no $1 '$2' drawn and enabled on the screen (the tree as read: $artefacts/tree.txt)"
    fi
    # shellcheck disable=SC2086
    click_at $at
}

# bad_day hold|refuse|normal PATH: the fake backend's route holds its replies until answer_held,
# refuses with "Database unavailable", or answers as usual again; answer_held sends the held
# replies. Each waits until the backend has logged it.
bad_day() {
    # The marker is a sed address: no slashes in it.
    local mark="bad day $1 ${2//\//_}"
    echo "---- $mark" >>"$log"
    curl -s -X POST "http://127.0.0.1:$port/e2e/$1?path=$2" >/dev/null || fail "the backend control $1"
    wait_for 10 "the backend to $1 $2" logged_since "$mark" "^e2e $1: $2$"
}
answer_held() {
    echo "---- answer held" >>"$log"
    curl -s -X POST "http://127.0.0.1:$port/e2e/answer" >/dev/null || fail "the backend control answer"
    wait_for 10 "the held replies answered" logged_since "answer held" "^e2e answer: "
}
