#!/bin/sh
# Runs password_bus_read.py against password_bus_probe on a display of its own with a session
# bus of its own, on which the accessibility bus starts when the probe asks for it.
# Usage: password_bus.sh <password_bus_probe>
set -e
here=$(dirname "$0")
if [ -z "$NELVO_IN_BUS_SESSION" ]; then
    export NELVO_IN_BUS_SESSION=1
    unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
    exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
# The bridge's own allocations outlive the probe; leaks are other tests' business.
export ASAN_OPTIONS=detect_leaks=0
exec /usr/bin/python3 "$here/password_bus_read.py" "$@"
