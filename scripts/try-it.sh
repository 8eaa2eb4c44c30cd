#!/usr/bin/env bash
# Try the program on this machine without the service's backend: builds (in build/) the program
# with the application module made for loopback and the project's own fake backend, the same
# pieces the end-to-end tests run, starts the fake backend on 127.0.0.1, prints the accounts it
# knows, starts the program on this desktop and stops the fake backend when the program ends.
# Arguments are passed to the program. A real deployment needs the service's backend; nothing
# here talks to it.
#   scripts/try-it.sh [PROGRAM ARGUMENTS...]
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${NELVO_BUILD_DIR:-$source_dir/build}

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "try-it: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run it on a desktop" >&2
    exit 2
fi

# An existing build keeps its own options (a sanitizer build stays one); a fresh one takes the
# defaults, as the README's run command does.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$source_dir" -B "$build" -G Ninja
fi
if grep -q '^NELVO_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt"; then
    echo "try-it: $build is configured with NELVO_BUILD_TESTS=OFF; the fake backend is a test" \
        "program, so configure with -DNELVO_BUILD_TESTS=ON" >&2
    exit 2
fi
cmake --build "$build" --target e2e_layout

root=$build/e2e
# The loopback module was built for this port; it is a cache setting of the build.
port=$(sed -n 's/^NELVO_E2E_PORT:[A-Z]*=//p' "$build/CMakeCache.txt")
port=${port:-38517}

work=$(mktemp -d "${TMPDIR:-/tmp}/nelvo-try-it.XXXXXX")
server_pid=""
app_pid=""
stop_all() {
    trap - EXIT INT TERM HUP
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The fake backend listens on 127.0.0.1 only, so nothing is reachable from outside this machine.
"$root/fake_backend_server" "$port" "$work/requests.log" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 150); do
    grep -q '^listening' "$work/server.out" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.2
done
if ! grep -q '^listening' "$work/server.out"; then
    echo "try-it: the fake backend did not start on 127.0.0.1:$port:" >&2
    cat "$work/server.out" >&2
    echo "(another program may hold the port; the port is the build's NELVO_E2E_PORT setting)" >&2
    exit 1
fi

echo
echo "The fake backend answers on http://127.0.0.1:$port (its request log: $work/requests.log)."
echo "After the four-second splash, sign in with one of its accounts:"
sed -n 's/^account /  /p' "$work/server.out"
echo "Close the program's window to stop both."
echo

# A data folder of its own, removed at the end, so each try starts at the sign-in form and a real
# installation's session is left alone. No session bus: the credential key then lives in a key
# file inside that folder instead of the desktop keyring, which keeps no trace of the try.
XDG_DATA_HOME="$work/data" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/nelvo-try-it-bus \
    "$root/Nelvo_Alerts" "$@" &
app_pid=$!
# wait, unlike a foreground command, lets the traps above end the program at once.
status=0
wait "$app_pid" || status=$?
app_pid=""
exit "$status"
