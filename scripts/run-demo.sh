#!/usr/bin/env bash
# Runs the client. Unless an API address is configured, it first starts the
# local test servers (API on 127.0.0.1:8092, the client's built-in default;
# IM on 5666, files on 8093, object store on 8094) with the demo accounts,
# printed below: the first two are friends, share a group and have written
# to each other, so there is a chat to try; the service's accounts have
# written to the first (reminders, articles, payment notices). Run it again in a second
# terminal for a second client: it reuses the servers and keeps that
# client's settings apart (profile 2, 3, ...). Run for a profile whose
# client is already open, it brings that window to the front.
#
#   bash scripts/run-demo.sh            # first client (profile 1)
#   bash scripts/run-demo.sh 2          # a second client, own settings
#
# The servers keep everything they hold (accounts, friendships, groups,
# messages waiting for a client, files, favourites) in build/demo/server,
# so a restart (run this again after they ended) loses nothing; they stop
# when the last demo client quits (also one a sign-out relaunched), at the
# latest a few seconds after.
#
# Started by this script, the servers make up their data in English; with
# QUIB_DEMO_LANGUAGE=zh in Chinese (when they seed it: delete
# build/demo/server for a fresh demo). QUIB_DEMO_LATEST_VERSION=X names the
# latest release their version check answers: one above the client's is
# offered as an update.
#
# As root the browser engine (the web pages and articles) refuses to run with
# its sandbox: this script then switches the sandbox off for the client it
# starts (QTWEBENGINE_DISABLE_SANDBOX=1), as the pages are the local servers'.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/demo-lib.sh
source scripts/demo-lib.sh
build=${BUILD_DIR:-build}
profile=${1:-1}
client="$build/src/quib"
server="$build/tools/testserver/quib-testserver"
port=8092       # the API; the client's built-in default
im_port=5666
file_port=8093
oss_port=8094

[ -x "$client" ] || { echo "no client at $client: build first (bash scripts/setup.sh build)" >&2; exit 1; }
case $profile in ''|*[!A-Za-z0-9_-]*) echo "a profile is a name of letters, digits, - and _: $profile" >&2; exit 2 ;; esac

switch=$(engine_sandbox_switch "$(id -u)")
if [ -n "$switch" ]; then
  export "${switch?}"
  echo "Running as root: the browser engine's sandbox is switched off ($switch)."
fi

# Configured: a server list in the documents folder (found as the client
# finds it), or a build whose default API address is not the local one.
documents=$(documents_folder)
configured_default=$(sed -n 's/^QUIB_DEFAULT_API_URL:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -f "$documents/serverList.plist" ] ||
   { [ -n "$configured_default" ] && [ "$configured_default" != "http://127.0.0.1:$port/" ]; }; then
  echo "Using the configured API address."
  exec "$client" "${@:2}"
fi

demo="$build/demo"
server_pid_file="$demo/testserver.pid"
mkdir -p "$demo"
demo=$(cd "$demo" && pwd -P)
client=$(cd "$(dirname "$client")" && pwd -P)/$(basename "$client")

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

if listening; then
  echo "Test servers already running on 127.0.0.1:$port."
  [ -z "${QUIB_DEMO_LANGUAGE:-}${QUIB_DEMO_LATEST_VERSION:-}" ] ||
    echo "(QUIB_DEMO_LANGUAGE and QUIB_DEMO_LATEST_VERSION apply when the servers start.)"
  echo "Demo account: +86 13800000001  password demo1234"
  echo "Demo account: +86 13800000002  password demo1234"
  echo "Demo account: +86 13800000003  password demo1234"
else
  [ -x "$server" ] || { echo "no test server at $server: build first" >&2; exit 1; }
  log="$demo/testserver.log"
  # Its own session, no child of this script: Ctrl+C in this terminal (or
  # ending this script with its children) ends this client, not the servers
  # other clients use.
  # Fixed ports: the addresses of files and messages the clients keep stay
  # valid across a restart. The demo is seeded into build/demo/server once.
  args=(--api-port "$port" --im-port "$im_port" --file-port "$file_port" --oss-port "$oss_port"
        --demo --demo-chats --demo-system --state "$demo/server" --demo-language "${QUIB_DEMO_LANGUAGE:-en}")
  [ -z "${QUIB_DEMO_LATEST_VERSION:-}" ] || args+=(--latest-version "$QUIB_DEMO_LATEST_VERSION")
  # Accounts registered before the state folder existed.
  [ -f "$demo/accounts.json" ] && args+=(--accounts-file "$demo/accounts.json")
  start_detached "$server_pid_file" "$log" "$server" "${args[@]}"
  for _ in $(seq 100); do listening && grep -q "Demo chats" "$log" && break; sleep 0.1; done
  listening || { echo "the test servers did not start:" >&2; cat "$log" >&2; exit 1; }
  # Whatever becomes of the scripts and terminals, the servers end a few
  # seconds after the last demo client (watched once they run).
  # shellcheck disable=SC2016 # expanded by the watcher's shell
  start_detached /dev/null /dev/null bash -c 'source "$1"; shift; watch_demo "$@"' bash \
    "$PWD/scripts/demo-lib.sh" "$client" "$demo" "$server_pid_file"
  cat "$log"
fi

# Each profile keeps its own settings, database and caches; its documents
# folder is the user's, as the check above found it.
home="$demo/profile-$profile"
mkdir -p "$home/config" "$home/data" "$home/cache"
user_dirs="${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs"
if [ -f "$user_dirs" ]; then cp "$user_dirs" "$home/config/user-dirs.dirs"; else rm -f "$home/config/user-dirs.dirs"; fi
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"

# A client of this profile is open: this launch brings its window to the front.
if [ -n "$(demo_clients "$client" "$demo" "$profile")" ]; then exec "$client" "${@:2}"; fi

# The last demo client to end, however it was started, ends the servers
# (only the servers this script started, by their recorded pid; the watcher
# above does it where no script is left to). A sign-out relaunches the
# client as a new process: this terminal waits for it as for the first,
# unless interrupted.
trap 'leave_demo "$client" "$demo" "$profile" "$server_pid_file" "${demo_interrupted:+no}"' EXIT
trap 'demo_interrupted=1; [ -n "${demo_leaving:-}" ] || exit 130' INT TERM
"$client" "${@:2}"
