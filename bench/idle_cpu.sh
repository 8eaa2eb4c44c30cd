#!/usr/bin/env bash
# Idle CPU: the real program against the fake backend with the Recent, Map, Dashboard and Chat
# tabs built (the general chat room open, so its 3-second poll runs too) and left alone, beside a
# bare Qt Widgets window of the same size measured over the same seconds. CPU is utime + stime
# from /proc/<pid>/stat, as a share of one core. Target: the program <= floor + 1 %.
# Run it on a build without sanitizers, on an X server of its own:
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/idle_cpu.sh BUILD_DIR [SECONDS]
# A measurement, not a test: it fails only when a program does not come up.
set -euo pipefail

build=${1:?build folder (Release, bench on)}
seconds=${2:-60}
port=$(grep -oP 'NELVO_E2E_PORT:STRING=\K[0-9]+' "$build/CMakeCache.txt")

# The fake backend takes the fixed port of the loopback catalogue, in a network namespace of its
# own where that port is always free. The X server is reached through its socket file.
if [[ -z "${NELVO_BENCH_OWN_NETWORK:-}" ]]; then
    export NELVO_BENCH_OWN_NETWORK=1
    if unshare --net true 2>/dev/null; then
        exec unshare --net "$0" "$@"
    fi
    exec unshare --map-root-user --net "$0" "$@"
fi
ip link set lo up
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/nelvo-e2e-bus

root="$build/e2e"
work=$(mktemp -d)
log="$work/requests.log"
touch "$log"
prefs="$work/data/Nelvo/Nelvo Alerts/preferences.json"
server_pid=""
app_pid=""
floor_pid=""
cleanup() {
    for pid in "$app_pid" "$floor_pid" "$server_pid"; do
        [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

window_of() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
wait_window() {
    local deadline=$((SECONDS + 60))
    until [[ -n "$(window_of "$1")" ]]; do
        ((SECONDS < deadline)) || { echo "no window: $1" >&2; exit 1; }
        sleep 0.1
    done
}
logged() { grep -q -- "$1" "$log"; }
wait_logged() {
    local deadline=$((SECONDS + 30))
    until logged "$1"; do
        ((SECONDS < deadline)) || { echo "never asked: $1" >&2; return 1; }
        sleep 0.2
    done
}
# utime + stime of a process, in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

"$root/fake_backend_server" "$port" "$log" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q listening "$work/server.out" && break; sleep 0.1; done

# One sign-in as the level-2 dispatcher.
XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb "$root/Nelvo_Alerts" >/dev/null 2>&1 &
app_pid=$!
wait_window "Nelvo Alerts"
sleep 5.5
xdotool windowfocus "$(window_of "Nelvo Alerts")"
sleep 0.3
xdotool type --delay 10 "e2e.dispatcher"; xdotool key Tab
xdotool type --delay 10 "correct horse 42"; xdotool key Tab space
for _ in $(seq 100); do [[ -s "$prefs" ]] && grep -q QUARN_USER_JSON "$prefs" && break; sleep 0.1; done
sleep 1
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
app_pid=""

# The four tabs first on the bar, Recent chosen on start.
python3 - "$prefs" <<'PY'
import json, sys
path = sys.argv[1]
data = json.load(open(path))
data["QUARN_V2_TAB_ORDER"] = ["recent", "map", "dashboard", "chat"]
data["QUARN_SELECTED_TAB_KEY"] = "recent"
json.dump(data, open(path, "w"))
PY

echo "---- idle" >>"$log"
XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb "$root/Nelvo_Alerts" >"$work/app.out" 2>&1 &
app_pid=$!
wait_window "Nelvo Alerts"
wait_logged "GET /v2/incidents_last24_filtered.php"
sleep 2
id=$(window_of "Nelvo Alerts")
eval "$(xdotool getwindowgeometry --shell "$id")"
# Bar entries lie along the bottom, five of about equal width: Recent, Map, Dashboard, Chat, More.
click_bar() { xdotool mousemove --window "$id" $(((2 * $1 + 1) * WIDTH / 10)) $((HEIGHT - 22)) click 1; }
for i in 1 2 3; do
    click_bar "$i"
    sleep 2
done
wait_logged "GET /tiles/" || true
wait_logged "POST /v2/admin_dashboard_stats.php" || true
# The "General Chat" card, the second card of the chat home's centred column.
for y in 160 200 240 130; do
    logged "GET /v2/chat-fetch.php" && break
    xdotool mousemove --window "$id" $((WIDTH / 2)) "$y" click 1
    sleep 1.5
done
logged "GET /v2/chat-fetch.php" && room="open" || room="not open (the home page only)"
# The pointer leaves the window alone; the first seconds after the last click do not count.
xdotool mousemove 0 0
[[ -n "${NELVO_IDLE_SHOT:-}" ]] && import -window root "${NELVO_IDLE_SHOT%.png}-program.png" 2>/dev/null
# The floor comes up only now: its window lies over the program's, which takes no more clicks.
QT_QPA_PLATFORM=xcb "$build/bin/bench_floor_window" >/dev/null 2>&1 &
floor_pid=$!
wait_window "Nelvo Floor"
sleep 5
[[ -n "${NELVO_IDLE_SHOT:-}" ]] && import -window root "$NELVO_IDLE_SHOT" 2>/dev/null

app0=$(ticks "$app_pid"); floor0=$(ticks "$floor_pid"); fetch0=$(grep -c "chat-fetch.php" "$log" || true)
sleep "$seconds"
app1=$(ticks "$app_pid"); floor1=$(ticks "$floor_pid"); fetch1=$(grep -c "chat-fetch.php" "$log" || true)
kill -0 "$app_pid" 2>/dev/null || { echo "the program ended" >&2; exit 1; }

share() { awk "BEGIN {printf \"%.2f\", 100 * ($2 - $1) / $hz / $seconds}"; }
app=$(share "$app0" "$app1")
floor=$(share "$floor0" "$floor1")
echo "over $seconds s: program $app % of one core, bare window $floor %," \
    "above the floor $(awk "BEGIN {printf \"%.2f\", $app - $floor}") % (target <= 1 %);" \
    "chat room $room, $((fetch1 - fetch0)) chat fetches meanwhile"
