#!/usr/bin/env bash
# Runs a command with a private, unlocked Secret Service and, where the
# machine has the sound server, a private one playing to a null sink. Call
# it inside dbus-run-session so the keyring and its bus end with the
# command; the sound server is ended here.
set -euo pipefail
XDG_DATA_HOME=$(mktemp -d)
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_DATA_HOME XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"
printf 'quib-test-keyring' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
export QUIB_TEST_KEYRING=1

# Voices play through the real device path to a sink that keeps nothing.
# Without the sound server the tests run as on a machine with no speaker.
sound=""
if command -v pulseaudio >/dev/null 2>&1; then
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse" PULSE_STATE_PATH="$XDG_DATA_HOME/pulse"
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native" PULSE_COOKIE="$PULSE_RUNTIME_PATH/cookie"
  mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --realtime=no --high-priority=no --log-target=stderr \
    --log-level=error --disallow-module-loading \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$PULSE_RUNTIME_PATH/native" \
    -L "module-null-sink sink_name=quib_null" 2>"$XDG_RUNTIME_DIR/pulse.log" &
  sound=$!
  for _ in $(seq 100); do
    [ -S "$PULSE_RUNTIME_PATH/native" ] && break
    kill -0 "$sound" 2>/dev/null || break
    sleep 0.05
  done
  if [ -S "$PULSE_RUNTIME_PATH/native" ]; then
    export QUIB_TEST_SOUND=1
  else
    echo "with-keyring: the sound server did not start; voices play to nothing" >&2
    cat "$XDG_RUNTIME_DIR/pulse.log" >&2 || true
    kill "$sound" 2>/dev/null || true
    wait "$sound" 2>/dev/null || true
    sound=""
    unset PULSE_SERVER
  fi
fi

status=0
"$@" || status=$?
if [ -n "$sound" ]; then
  kill "$sound" 2>/dev/null || true
  wait "$sound" 2>/dev/null || true
fi
rm -rf "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
exit $status
