#!/usr/bin/env bash
# Start-up benchmark: time from process start to the window being mapped, and resident memory
# once the tab shell is shown, for the real program against the fake backend and for a minimal
# Qt Widgets window (the floor), side by side, over several runs. Prints medians and ratios.
# Run it on a build without sanitizers, on an X server of its own:
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/startup_bench.sh BUILD_DIR [RUNS]
# Targets: time to window <= 1.5 x floor + the catalogue round trip; memory <= floor + 40 MB.
# A measurement, not a test: it fails only when a program does not come up.
set -euo pipefail

build=${1:?build folder (configured with tests on, built without sanitizers)}
runs=${2:-5}
port=$(grep -oP 'NELVO_E2E_PORT:STRING=\K[0-9]+' "$build/CMakeCache.txt")
root="$build/e2e"
work=$(mktemp -d)
log="$work/requests.log"
touch "$log"
prefs="$work/data/Nelvo/Nelvo Alerts/preferences.json"
server_pid=""
trap '[[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

now_ms() { date +%s%3N; }
mapped() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2))}'; }

# measure TITLE SETTLE_SECONDS COMMAND...: prints "ms_to_window rss_kb".
measure() {
    local title=$1 settle=$2
    shift 2
    local start pid deadline
    start=$(now_ms)
    XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb "$@" >/dev/null 2>&1 &
    pid=$!
    deadline=$((SECONDS + 60))
    until mapped "$title"; do
        ((SECONDS < deadline)) || { kill "$pid"; echo "no window: $title" >&2; exit 1; }
        sleep 0.005
    done
    local shown=$(( $(now_ms) - start ))
    sleep "$settle"
    local rss
    rss=$(rss_kb "$pid")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$shown $rss"
}

"$root/fake_backend_server" "$port" "$log" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q listening "$work/server.out" && break; sleep 0.1; done

# One sign-in, so every measured start restores the session and ends on the tab shell.
XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb "$root/Nelvo_Alerts" >/dev/null 2>&1 &
pid=$!
until mapped "Nelvo Alerts"; do sleep 0.1; done
sleep 5.5
xdotool windowfocus "$(xdotool search --onlyvisible --name '^Nelvo Alerts$' | head -n1)"
sleep 0.3
xdotool type --delay 10 "e2e.dispatcher"; xdotool key Tab
xdotool type --delay 10 "correct horse 42"; xdotool key Return
for _ in $(seq 100); do [[ -s "$prefs" ]] && grep -q QUARN_USER_JSON "$prefs" && break; sleep 0.1; done
sleep 1
kill "$pid"; wait "$pid" 2>/dev/null || true

# The catalogue round trip the program waits for before its window appears.
rtt_ms=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/v2/deployment_servers.php" | awk '{print int($1*1000 + 0.5)}')

app_t=(); app_m=(); floor_t=(); floor_m=()
for i in $(seq "$runs"); do
    # The tab shell follows the 4-second splash; memory is read once it is up.
    read -r t m < <(measure "Nelvo Alerts" 6 "$root/Nelvo_Alerts")
    app_t+=("$t"); app_m+=("$m")
    read -r t m < <(measure "Nelvo Floor" 1 "$build/bin/bench_floor_window")
    floor_t+=("$t"); floor_m+=("$m")
    echo "run $i: program ${app_t[-1]} ms ${app_m[-1]} kB | floor ${floor_t[-1]} ms ${floor_m[-1]} kB"
done

at=$(printf '%s\n' "${app_t[@]}" | median); am=$(printf '%s\n' "${app_m[@]}" | median)
ft=$(printf '%s\n' "${floor_t[@]}" | median); fm=$(printf '%s\n' "${floor_m[@]}" | median)
echo
echo "median time to window: program $at ms, floor $ft ms, ratio $(awk "BEGIN {printf \"%.2f\", $at/$ft}")"
echo "  catalogue round trip $rtt_ms ms; target <= 1.5 x floor + round trip = $(awk "BEGIN {print int(1.5*$ft + $rtt_ms)}") ms"
echo "median resident memory: program $((am / 1024)) MB, floor $((fm / 1024)) MB, ratio $(awk "BEGIN {printf \"%.2f\", $am/$fm}")"
echo "  difference $(((am - fm) / 1024)) MB; target <= 40 MB"
