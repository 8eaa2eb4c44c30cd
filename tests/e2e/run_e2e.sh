#!/usr/bin/env bash
# The real program against the fake backend on the X server that xvfb-run gives this script:
# sign in as a level-2 dispatcher, check the tab shell's bar, restart, and check that the session
# comes back without a sign-in. Screenshots of each step go to the artefacts folder.
#
# How the bar is checked without any test hook in the product: choosing a tab stores its key in
# the preference file (what the program really does to remember the tab). The script clicks the
# five bar positions in turn and reads the stored key after each click: submit, recent, media,
# drafts, and for the fifth (More) the key must stay as it was, since More is never stored.
# The fake backend's request log tells a sign-in (login_mobile.php) from a restored session
# (auth_me.php with the stored token). A last start against a catalogue that answers late shows
# that the window does not wait for it and that the late answer is still taken in.
set -euo pipefail

root=${1:?layout folder}
port=${2:?port}
artefacts=${3:?artefacts folder}

# The fake backend listens on the loopback port that the test catalogue names. The run takes a
# network namespace of its own, with a loopback of its own, where that port is always free
# whatever else runs on the machine. The X server is still reached through its socket file.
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

# Sets shown_ms: the time from the start to the window being mapped.
start_program() {
    local started
    started=$(now_ms)
    # The program is ended with a signal below, so the leak check at exit would not run anyway;
    # it is switched off here and left to the widget tests. Other sanitizer reports still fail.
    XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb \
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

# since MARKER: the requests logged after the marker line.
since() { sed -n "/^---- $1\$/,\$p" "$log"; }
count_since() { since "$1" | grep -c -- "$2" || true; }

start_server
echo "---- first start" >>"$log"

echo "== first start: splash, sign-in"
start_program
sleep 1
import -window root "$artefacts/01-splash.png"
wait_for 60 "the catalogue request" logged "GET /v2/deployment_servers.php"
# The splash lasts four seconds from the moment it is shown; nothing is restored (no session).
sleep 5
import -window root "$artefacts/02-sign-in.png"
logged "auth_me.php" && fail "a fresh start asked for the current user"
# The splash shows the photo twice (blurred behind, sharp in front) from one download.
photos=$(count_since "first start" "GET /photos/splash.png")
[[ "$photos" == 1 ]] || fail "the splash photo was downloaded $photos times"

xdotool windowfocus "$(window_id)"
sleep 0.5
xdotool type --delay 20 "e2e.dispatcher"
xdotool key Tab
xdotool type --delay 20 "correct horse 42"
# Enter in a field does not sign in; the button after the password field does.
xdotool key Tab space
wait_for 30 "the sign-in request" logged "POST /v2/login_mobile.php"
wait_for 20 "the stored session" test -s "$prefs"
sleep 2
import -window root "$artefacts/03-tab-shell.png"

echo "== the bar: Submit, Recent, Voxlane, Drafts, More"
# The first entry is selected after the sign-in, so it is chosen after the second.
expected=(submit recent media drafts)
for i in 1 0 2 3; do
    click_bar "$i"
    wait_for 10 "tab $i to store '${expected[$i]}'" stored_tab_is "${expected[$i]}"
done
click_bar 4
sleep 1.5
stored_tab_is drafts || fail "choosing the fifth entry stored '$(stored_tab)'; More stores nothing"
import -window root "$artefacts/04-more.png"
stop_program

echo "== restart: the session comes back without signing in"
echo "---- restart" >>"$log"
start_program
prompt_ms=$shown_ms
wait_for 60 "the current-user check" bash -c "sed -n '/^---- restart/,\$p' '$log' | grep -q 'GET /v2/auth_me.php token=yes'"
sleep 6
import -window root "$artefacts/05-restored.png"
if sed -n '/^---- restart/,$p' "$log" | grep -q login_mobile; then
    fail "the restart signed in again"
fi
# The tab shell is shown (the stored tab came back): choosing Recent stores its key.
xdotool windowfocus "$(window_id)"
click_bar 1
wait_for 10 "the restored shell to store 'recent'" stored_tab_is recent
wait_for 20 "the feed request" bash -c "sed -n '/^---- restart/,\$p' '$log' | grep -q 'GET /v2/incidents_last24_filtered.php token=yes'"
sleep 2
import -window root "$artefacts/06-restored-recent.png"
# The feed lists newest first whatever the server's order (it sends 201, 203, 202): the card at
# the top is incident 203, and opening it asks for that incident's details.
id=$(window_id)
xdotool mousemove --window "$id" 300 130 click 1
wait_for 10 "the newest incident's detail page" bash -c "sed -n '/^---- restart/,\$p' '$log' | grep -q 'GET /v2/incident.php token=yes id=203'"
sleep 2
import -window root "$artefacts/06b-incident-detail.png"
if sed -n '/^---- restart/,$p' "$log" | grep -q 'GET /v2/incident.php token=yes id=20[12]'; then
    fail "a card other than the newest opened"
fi
stop_program

source "$(dirname "$0")/steps_map.sh"
map_steps
source "$(dirname "$0")/steps_dashboard.sh"
dashboard_steps
source "$(dirname "$0")/steps_account.sh"
account_steps
source "$(dirname "$0")/steps_edit.sh"
edit_steps

echo "== a catalogue that answers late: the window does not wait for it"
stop_server
start_server --slow-catalogue 15000
echo "---- slow catalogue" >>"$log"
start_program
# Against the start with a prompt catalogue just before: the splash may wait a second for the
# catalogue, not the 15 s it takes to answer (nor 20 s per source for one that hangs). The
# sanitizers alone make a start take seconds, and a busy machine more, hence the comparison
# with a wide margin rather than a fixed limit.
((shown_ms <= prompt_ms + 7000)) ||
    fail "the window appeared after $shown_ms ms while the catalogue was slow ($prompt_ms ms when prompt)"
since "slow catalogue" | grep -q "GET /v2/deployment_servers.php" || fail "no catalogue request"
grep -q "Late Loopback Alerting LLC" "$prefs" && fail "the late catalogue was there before it was sent"
import -window root "$artefacts/07-slow-catalogue-splash.png"
# The restored session does not wait for it either.
wait_for 10 "the current-user check" bash -c "sed -n '/^---- slow catalogue/,\$p' '$log' | grep -q 'GET /v2/auth_me.php token=yes'"
# The late answer is taken in when it comes: stored like any refreshed catalogue.
wait_for 30 "the late catalogue to be stored" grep -q "Late Loopback Alerting LLC" "$prefs"
import -window root "$artefacts/08-slow-catalogue-later.png"
stop_program
echo "PASS"
