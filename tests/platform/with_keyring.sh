#!/bin/sh
# Runs a test beside a keyring of its own: a private session bus with an unlocked
# gnome-keyring (Secret Service) that holds nothing of the user's.
# Usage: with_keyring.sh <test executable> [arguments]
set -e
if [ -z "$NELVO_IN_KEYRING_SESSION" ]; then
    export NELVO_IN_KEYRING_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'x' | gnome-keyring-daemon --unlock --components=secrets)"
export NELVO_TEST_KEYRING=1
"$@"
