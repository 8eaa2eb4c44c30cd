#!/usr/bin/env bash
# Start-up benchmark: time from process start to the window being mapped, and resident memory
# once the tab shell is shown, for the real program against the fake backend and for a minimal
# Qt Widgets window (the floor), side by side, over several runs. Prints medians and ratios.
# Run it on a build without sanitizers, on an X server of its own:
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/startup_bench.sh BUILD_DIR [RUNS] [BASELINE_DIR]
# With a baseline build (an earlier version, built the same way), its program is measured in
# the same runs, so that old and new are read against the same floor.
# Targets: time to window <= 1.25 x floor + the catalogue round trip; memory <= floor + 30 MB.
# A second floor, the bare window with three lines of text in the first screen's sizes, says what
# that text alone costs in the same runs.
# Then one start under strace (when installed) tells whether the keyring library (libsecret,
# which brings gio) is loaded before the catalogue request or before the window.
# A measurement, not a test: it fails only when a program does not come up.
set -euo pipefail

build=${1:?build folder (configured with tests on, built without sanitizers)}
runs=${2:-5}
baseline=${3:-}
port=$(grep -oP 'NELVO_E2E_PORT:STRING=\K[0-9]+' "$build/CMakeCache.txt")
if [[ -n "$baseline" ]]; then
    [[ "$(grep -oP 'NELVO_E2E_PORT:STRING=\K[0-9]+' "$baseline/CMakeCache.txt")" == "$port" ]] ||
        { echo "the baseline's catalogue names another port" >&2; exit 2; }
fi

# The fake backend takes the fixed port of the loopback catalogue; in a network namespace of its
# own (with its own loopback) that port is always free. The X server is reached through its
# socket file.
if [[ -z "${NELVO_BENCH_OWN_NETWORK:-}" ]]; then
    export NELVO_BENCH_OWN_NETWORK=1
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
# median [FORMAT]: the median of the numbers on standard input, printed with FORMAT (%d by default).
median() {
    sort -n | awk -v f="${1:-%d}" '{a[NR]=$1} END {printf f "\n", (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'
}
# The heavy frameworks a process has loaded, or "none".
frameworks() {
    local found
    found=$(grep -oE 'libQt6(Multimedia|Positioning)\.so' "/proc/$1/maps" | sort -u | tr '\n' ' ')
    echo "${found:-none}"
}

# measure TITLE SETTLE_SECONDS COMMAND...: prints "ms_to_window rss_kb frameworks_at_window".
# The clock stops at the display server's notice that the window is mapped (bench_time_to_window):
# polling for the window took CPU from the program being timed and added up to a polling interval.
measure() {
    local title=$1 settle=$2
    shift 2
    local shown pid
    read -r shown pid < <(XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb \
        "$build/bin/bench_time_to_window" "$title" "$@") || true
    [[ -n "${pid:-}" ]] || { echo "no window: $title" >&2; exit 1; }
    local loaded
    loaded=$(frameworks "$pid" | tr ' ' '+')
    sleep "$settle"
    local rss
    rss=$(rss_kb "$pid")
    # Not this shell's child: the timer started it.
    kill "$pid"
    # It may stay a zombie until its new parent reaps it; gone or dead is enough.
    for _ in $(seq 300); do
        grep -qv '^[0-9]* ([^)]*) Z' "/proc/$pid/stat" 2>/dev/null || break
        sleep 0.01
    done
    echo "$shown $rss ${loaded%+}"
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
xdotool type --delay 10 "correct horse 42"; xdotool key Tab space
for _ in $(seq 100); do [[ -s "$prefs" ]] && grep -q QUARN_USER_JSON "$prefs" && break; sleep 0.1; done
sleep 1
kill "$pid"; wait "$pid" 2>/dev/null || true

# The catalogue round trip the program waits for before its window appears.
rtt_ms=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/v2/deployment_servers.php" | awk '{print int($1*1000 + 0.5)}')

app_t=(); app_m=(); base_t=(); base_m=(); floor_t=(); floor_m=(); text_t=()
for i in $(seq "$runs"); do
    # The tab shell follows the 4-second splash; memory is read once it is up.
    read -r t m f < <(measure "Nelvo Alerts" 6 "$root/Nelvo_Alerts") && [[ -n "$t" ]] || exit 1
    app_t+=("$t"); app_m+=("$m")
    line="run $i: program $t ms $m kB (at window: $f)"
    if [[ -n "$baseline" ]]; then
        read -r t m f < <(measure "Nelvo Alerts" 6 "$baseline/e2e/Nelvo_Alerts")
        base_t+=("$t"); base_m+=("$m")
        line+=" | baseline $t ms $m kB (at window: $f)"
    fi
    read -r t m f < <(measure "Nelvo Floor" 1 "$build/bin/bench_floor_window") && [[ -n "$t" ]] || exit 1
    floor_t+=("$t"); floor_m+=("$m")
    line+=" | floor $t ms $m kB"
    read -r t m f < <(measure "Nelvo Floor" 1 "$build/bin/bench_floor_window" --text) && [[ -n "$t" ]] || exit 1
    text_t+=("$t")
    echo "$line | floor with text $t ms"
done

ft=$(printf '%s\n' "${floor_t[@]}" | median %.1f); fm=$(printf '%s\n' "${floor_m[@]}" | median)
report() {
    local name=$1 at=$2 am=$3
    echo "$name: median time to window $at ms, ratio to floor $(awk "BEGIN {printf \"%.2f\", $at/$ft}");" \
        "median memory $((am / 1024)) MB, floor + $(((am - fm) / 1024)) MB"
}
echo
echo "floor: median time to window $ft ms, median memory $((fm / 1024)) MB"
tt=$(printf '%s\n' "${text_t[@]}" | median %.1f)
echo "floor with the first screen's text: median time to window $tt ms, ratio to floor $(awk "BEGIN {printf \"%.2f\", $tt/$ft}")"
report program "$(printf '%s\n' "${app_t[@]}" | median %.1f)" "$(printf '%s\n' "${app_m[@]}" | median)"
if [[ -n "$baseline" ]]; then
    report baseline "$(printf '%s\n' "${base_t[@]}" | median %.1f)" "$(printf '%s\n' "${base_m[@]}" | median)"
fi
echo "catalogue round trip $rtt_ms ms; target <= 1.25 x floor + round trip = $(awk "BEGIN {print int(1.25*$ft + $rtt_ms)}") ms;" \
    "memory target <= floor + 30 MB"

# When the keyring is first tried, against the first connection to the backend (the catalogue
# request) and the window, on one clock (strace's time of day).
if command -v strace >/dev/null 2>&1; then
    trace="$work/trace"
    XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb strace -f -tt -e trace=openat,connect \
        -o "$trace" "$root/Nelvo_Alerts" >/dev/null 2>&1 &
    pid=$!
    deadline=$((SECONDS + 60))
    window_at=never
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
        if mapped "Nelvo Alerts"; then
            window_at=$(date +%H:%M:%S.%6N)
            break
        fi
        sleep 0.005
    done
    sleep 6
    # Killed, strace lets its program go on running: the program first, then strace.
    pkill -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    # A library never loaded is an answer, not a failure of the script.
    first() { { grep -m1 -E "$1" "$trace" || true; } | awk '{print $2}'; }
    request_at=$(first "connect\\(.*htons\\($port\\)")
    secret_at=$(first 'openat\\(.*libsecret-1\\.so[^"]*", [^)]*\\) = [0-9]')
    gio_at=$(first 'openat\\(.*libgio-2\\.0\\.so[^"]*", [^)]*\\) = [0-9]')
    echo "under strace: catalogue request ${request_at:-none}, window $window_at," \
        "libsecret loaded ${secret_at:-never}, libgio loaded ${gio_at:-never}"
fi
