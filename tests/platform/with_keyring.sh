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

# The daemon can hand over its environment before it has claimed its name on the bus; a request
# sent in that gap goes to bus activation (a second daemon) instead, and on a loaded machine that
# outlasts the program's keyring deadline, so the key would land in the key file. Wait until the
# name has an owner and the Secret Service has answered once, as a desktop session's keyring has
# long since. The owner is asked first so that the second call cannot activate anything.
keyring_ready() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true' &&
        dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
            org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Service \
            string:Collections >/dev/null 2>&1
}
# Well inside the test's own time limit, so a keyring that never comes up says so here.
give_up=$(($(date +%s) + 60))
until keyring_ready; do
    if [ "$(date +%s)" -ge "$give_up" ]; then
        echo "with_keyring.sh: the keyring did not come up within 60 s" >&2
        exit 1
    fi
    sleep 0.1
done

export NELVO_TEST_KEYRING=1
"$@"
