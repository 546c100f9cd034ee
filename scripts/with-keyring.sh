#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked, empty gnome-keyring
# (a real Secret Service). Everything, including the keyring, ends with the command. The bus's
# own noise is taken out of standard error line by line (a keyring daemon started by the bus may
# write "discover_other_daemon: 1" without a line feed, in front of the program's next line).
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- sh -c 'echo -n keyring-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@" 2> >(sed -u -e '/Failed to set fd limit/d' -e '/dbus-daemon/d' -e 's/^discover_other_daemon: [0-9]*//' >&2)
