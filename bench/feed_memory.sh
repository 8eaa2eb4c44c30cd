#!/usr/bin/env bash
# Resident memory of the Recent tab with COUNT incidents shown and then refreshed REFRESHES times,
# against the same page with an empty feed and against a bare Qt Widgets window of the same size
# (the floor), over several runs. Prints medians. Run it on a build without sanitizers, on an X
# server of its own:
#   xvfb-run -a -s "-screen 0 1440x900x24" bench/feed_memory.sh BUILD_DIR [RUNS] [COUNT] [REFRESHES]
# Targets: 200 cards <= the empty feed + 15 MB; any count under 300 MB, not growing across
# refreshes. A measurement, not a test.
set -euo pipefail

build=${1:?build folder (configured with NELVO_BUILD_BENCH, built without sanitizers)}
runs=${2:-5}
count=${3:-200}
refreshes=${4:-5}
# No desktop session bus: nothing the pages do needs one, and one started on demand would add
# its own start-up to the measured process.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/nelvo-bench-bus

rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2))}'; }

# feed COUNT REFRESHES: prints "RSS_SHOWN RSS_AFTER_REFRESHES" in kB.
feed() {
    local out pid
    out=$(mktemp)
    QT_QPA_PLATFORM=xcb "$build/bin/bench_feed_window" "$1" "$2" >"$out" 2>/dev/null &
    pid=$!
    for _ in $(seq 6000); do grep -q '^done' "$out" && break; sleep 0.05; done
    grep -q '^done' "$out" || { kill "$pid"; echo "the feed of $1 never settled" >&2; exit 1; }
    kill "$pid"; wait "$pid" 2>/dev/null || true
    local shown last
    shown=$(awk '/^rss shown/ {print $3}' "$out")
    last=$(awk '/^rss (shown|refresh)/ {v=$NF} END {print v}' "$out")
    rm -f "$out"
    echo "$shown $last"
}

floor() {
    local pid
    QT_QPA_PLATFORM=xcb "$build/bin/bench_floor_window" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name '^Nelvo Floor$' >/dev/null 2>&1; do sleep 0.05; done
    sleep 1
    rss_kb "$pid"
    kill "$pid"; wait "$pid" 2>/dev/null || true
}

full=(); after=(); empty=(); base=()
for i in $(seq "$runs"); do
    read -r f a < <(feed "$count" "$refreshes")
    read -r e _ < <(feed 0 0)
    b=$(floor)
    full+=("$f"); after+=("$a"); empty+=("$e"); base+=("$b")
    echo "run $i: $count cards $f kB, after $refreshes refreshes $a kB | empty feed $e kB | floor $b kB"
done
fm=$(printf '%s\n' "${full[@]}" | median)
am=$(printf '%s\n' "${after[@]}" | median)
em=$(printf '%s\n' "${empty[@]}" | median)
bm=$(printf '%s\n' "${base[@]}" | median)
echo
echo "median: $count cards $((fm / 1024)) MB, after $refreshes refreshes $((am / 1024)) MB," \
    "empty feed $((em / 1024)) MB, floor $((bm / 1024)) MB"
echo "$count cards above the empty feed: $(awk "BEGIN {printf \"%.1f\", ($fm-$em)/1024}") MB" \
    "(target <= 15 MB at 200); above the floor: $(awk "BEGIN {printf \"%.1f\", ($fm-$bm)/1024}") MB;" \
    "growth over $refreshes refreshes: $(awk "BEGIN {printf \"%.1f\", ($am-$fm)/1024}") MB" \
    "(target: none; under 300 MB in all)"
