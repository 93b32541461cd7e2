#!/usr/bin/env bash
# Runs the client. Unless an API address is configured, it first starts the
# local test servers (API on 127.0.0.1:8092, the client's built-in default;
# IM on 5666, files on 8093, object store on 8094) with the demo accounts,
# printed below: the first two are friends, share a group and have written
# to each other, so there is a chat to try. Run it again in a second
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
# when the last demo client quits.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
profile=${1:-1}
client="$build/src/quib"
server="$build/tools/testserver/quib-testserver"
port=8092       # the API; the client's built-in default
im_port=5666
file_port=8093
oss_port=8094

[ -x "$client" ] || { echo "no client at $client: build first (bash scripts/setup.sh build)" >&2; exit 1; }

# Configured: a server list in the documents folder, or a build whose default
# API address is not the local one.
documents=$(xdg-user-dir DOCUMENTS 2>/dev/null || echo "$HOME/Documents")
configured_default=$(sed -n 's/^QUIB_DEFAULT_API_URL:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -f "$documents/serverList.plist" ] ||
   { [ -n "$configured_default" ] && [ "$configured_default" != "http://127.0.0.1:$port/" ]; }; then
  echo "Using the configured API address."
  exec "$client" "${@:2}"
fi

demo="$build/demo"
clients="$demo/clients"   # one file per running demo client, named by its pid
server_pid_file="$demo/testserver.pid"
mkdir -p "$clients"

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

# This client counts as running from here on; the last one to quit ends the
# servers (only the servers this script started, by their recorded pid).
touch "$clients/$$"
leave() {
  rm -f "$clients/$$"
  for f in "$clients"/*; do
    [ -e "$f" ] || continue
    if kill -0 "${f##*/}" 2>/dev/null; then return 0; fi
    rm -f "$f"   # a client that ended without cleaning up
  done
  if [ -f "$server_pid_file" ]; then
    kill "$(cat "$server_pid_file")" 2>/dev/null || true
    rm -f "$server_pid_file"
  fi
}
trap leave EXIT

if listening; then
  echo "Test servers already running on 127.0.0.1:$port."
  echo "Demo account: +86 13800000001  password demo1234"
  echo "Demo account: +86 13800000002  password demo1234"
  echo "Demo account: +86 13800000003  password demo1234"
else
  [ -x "$server" ] || { echo "no test server at $server: build first" >&2; exit 1; }
  log="$demo/testserver.log"
  # Its own session: Ctrl+C in this terminal ends this client, not the
  # servers other clients use.
  # Fixed ports: the addresses of files and messages the clients keep stay
  # valid across a restart. The demo is seeded into build/demo/server once.
  args=(--api-port "$port" --im-port "$im_port" --file-port "$file_port" --oss-port "$oss_port"
        --demo --demo-chats --state "$demo/server")
  # Accounts registered before the state folder existed.
  [ -f "$demo/accounts.json" ] && args+=(--accounts-file "$demo/accounts.json")
  setsid "$server" "${args[@]}" >"$log" 2>&1 </dev/null &
  echo $! >"$server_pid_file"
  for _ in $(seq 100); do listening && grep -q "Demo chats" "$log" && break; sleep 0.1; done
  listening || { echo "the test servers did not start:" >&2; cat "$log" >&2; exit 1; }
  cat "$log"
fi

# Each profile keeps its own settings, database and caches.
home="$demo/profile-$profile"
mkdir -p "$home/config" "$home/data" "$home/cache"
XDG_CONFIG_HOME="$(cd "$home/config" && pwd)" XDG_DATA_HOME="$(cd "$home/data" && pwd)" \
  XDG_CACHE_HOME="$(cd "$home/cache" && pwd)" "$client" "${@:2}"
