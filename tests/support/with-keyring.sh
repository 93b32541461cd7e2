#!/usr/bin/env bash
# Runs a command with a private, unlocked Secret Service. Call it inside
# dbus-run-session so the keyring and its bus end with the command.
set -euo pipefail
XDG_DATA_HOME=$(mktemp -d)
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_DATA_HOME XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"
printf 'quib-test-keyring' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
export QUIB_TEST_KEYRING=1
status=0
"$@" || status=$?
rm -rf "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
exit $status
