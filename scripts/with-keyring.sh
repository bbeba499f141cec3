#!/usr/bin/env bash
# Runs a command on a private session bus with its own unlocked gnome-keyring
# (Secret Service), all kept in a temporary folder that is removed afterwards.
# Used by the tests that need the desktop's password store.
set -euo pipefail
if [ -z "${INKORA_KEYRING_INNER:-}" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/data" "$tmp/runtime" "$tmp/config"
  chmod 700 "$tmp/runtime"
  INKORA_KEYRING_INNER=1 XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/runtime" XDG_CONFIG_HOME="$tmp/config" \
    dbus-run-session -- "$0" "$@"
  exit $?
fi
# Inside the private bus: start the daemon; its login keyring is created with a throw-away password and left unlocked.
eval "$(printf 'inkora-test-keyring' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
for _ in $(seq 1 50); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
export INKORA_TEST_KEYRING=1
"$@"
