#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked, empty gnome-keyring
# (a real Secret Service). Everything, including the keyring, ends with the command. The bus's
# own noise is taken out of standard error line by line (a keyring daemon started by the bus may
# write "discover_other_daemon: 1" without a line feed, in front of the program's next line).
#
# The keyring daemon is stopped explicitly once the command ends: one that was still settling
# when the bus went away (a command that ends at once, such as a usage error) outlives it, and it
# holds a copy of the filter's pipe, so whoever reads our standard error would wait for it.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# shellcheck disable=SC2016
session='
echo -n keyring-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
keyring=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
  awk "{ print \$2 }")
status=0
"$@" || status=$?
if [ -n "$keyring" ]; then kill "$keyring" 2>/dev/null || true; fi
exit "$status"'
exec dbus-run-session -- sh -c "$session" sh "$@" 2> >(sed -u -e '/Failed to set fd limit/d' -e '/dbus-daemon/d' -e 's/^discover_other_daemon: [0-9]*//' >&2)
