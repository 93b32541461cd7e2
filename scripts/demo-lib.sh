# shellcheck shell=bash
# Functions of scripts/run-demo.sh, sourced by it (and by its tests).

# The documents folder as the client finds it (where it reads
# serverList.plist): XDG_DOCUMENTS_DIR of user-dirs.dirs in the configuration
# folder ($XDG_CONFIG_HOME, else ~/.config), its last such line, quotes
# taken off, a leading $HOME replaced and one trailing slash dropped; else
# ~/Documents.
documents_folder() {
  local config=${XDG_CONFIG_HOME:-$HOME/.config} line value documents=""
  if [ -r "$config/user-dirs.dirs" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      [[ $line == XDG_DOCUMENTS_DIR=* ]] || continue
      value=${line#XDG_DOCUMENTS_DIR=}
      if ((${#value} > 2)) && [[ $value == \"*\" ]]; then value=${value:1:${#value}-2}; fi
      # shellcheck disable=SC2016 # a literal $HOME in the file
      [[ $value == '$HOME'* ]] && value=$HOME${value:5}
      if ((${#value} > 1)) && [[ $value == */ ]]; then value=${value%/}; fi
      documents=$value
    done <"$config/user-dirs.dirs"
  fi
  printf '%s\n' "${documents:-$HOME/Documents}"
}

# The live demo clients: processes running the client program CLIENT with
# the configuration folder of a profile in the demo folder DEMO (absolute and
# physical, as run-demo.sh names it), of profile PROFILE or of any; their
# pids, one a line. A client relaunched by a sign-out is a new process of
# the same program and profile, so it counts like the one it replaced.
demo_clients() {
  local client dir entry config profile exe
  local -a environment
  client=$(readlink -f "$1") || return 0
  # Shell builtins only, but for the few processes of a demo profile: a
  # machine may run hundreds of processes, and this runs every second.
  for dir in /proc/[0-9]*; do
    mapfile -d '' environment 2>/dev/null <"$dir/environ" || continue
    config=""
    for entry in "${environment[@]}"; do
      [[ $entry == XDG_CONFIG_HOME=* ]] && config=${entry#XDG_CONFIG_HOME=}
    done
    case $config in "$2"/profile-*/config) ;; *) continue ;; esac
    profile=${config#"$2"/profile-}
    profile=${profile%/config}
    [[ -n $profile && $profile != */* ]] || continue
    [ -z "${3:-}" ] || [ "$profile" = "$3" ] || continue
    if ! [ "$dir/exe" -ef "$client" ]; then
      # A client whose program was rebuilt meanwhile runs a deleted file.
      exe=$(readlink "$dir/exe" 2>/dev/null) || continue
      [ "${exe% (deleted)}" = "$client" ] || continue
    fi
    echo "${dir#/proc/}"
  done
}

# What a client of the demo leaves behind: first the clients of its profile
# that a sign-out relaunched (unless WAIT is "no"), then the servers of the
# pid in PID_FILE, once no demo client of any profile is left.
leave_demo() {
  local client=$1 demo=$2 profile=$3 pid_file=$4 wait=${5:-yes}
  # An interruption meanwhile (run-demo.sh's trap sets demo_interrupted)
  # ends the wait, not the rest.
  # shellcheck disable=SC2034 # read by run-demo.sh's trap
  demo_leaving=1
  if [ "$wait" != no ]; then
    while [ -z "${demo_interrupted:-}" ] && [ -n "$(demo_clients "$client" "$demo" "$profile")" ]; do sleep 1; done
  fi
  [ -z "$(demo_clients "$client" "$demo")" ] || return 0
  if [ -f "$pid_file" ]; then
    local pid
    pid=$(cat "$pid_file")
    # Servers that ended another way leave their pid behind, which another
    # process may have taken since: only the servers' program is ended.
    if [[ $pid =~ ^[0-9]+$ ]] && is_demo_servers "$pid"; then kill "$pid" 2>/dev/null || true; fi
    rm -f "$pid_file"
  fi
}

# Watches the servers of PID_FILE (started by run-demo.sh) and ends them once
# no demo client (see demo_clients) has run for GRACE seconds in a row; ends
# itself with them. It does not depend on any client's terminal: a client
# relaunched by a sign-out, one whose terminal was closed or whose script was
# ended all count while they run. The grace covers the servers' start before
# the first client and a relaunch's switch from one process to the next.
watch_demo() {
  local client=$1 demo=$2 pid_file=$3 grace=${4:-5} idle=0 pid
  while [ -f "$pid_file" ]; do
    pid=$(cat "$pid_file" 2>/dev/null) || return 0
    [[ $pid =~ ^[0-9]+$ ]] && is_demo_servers "$pid" || return 0
    if [ -n "$(demo_clients "$client" "$demo")" ]; then idle=0; else idle=$((idle + 1)); fi
    if ((idle > grace)); then
      kill "$pid" 2>/dev/null || true
      rm -f "$pid_file"
      return 0
    fi
    sleep 1
  done
}

# Whether PID is a process of the test servers' program (quib-testserver).
is_demo_servers() {
  local exe
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
  exe=${exe% (deleted)}
  [ "${exe##*/}" = quib-testserver ]
}

# Starts PROGRAM with ARGS in a session of its own, its output in LOG, and
# writes its pid to PID_FILE. It is no child of this shell: what ends a
# client's terminal or script and its children leaves the servers to the
# other clients (the last one ends them).
start_detached() {
  local pid_file=$1 log=$2
  shift 2
  (
    setsid "$@" >"$log" 2>&1 </dev/null &
    echo $! >"$pid_file"
  )
}

# The browser engine refuses to run as root with its sandbox and would end
# the client when a page opens: as root (UID 0) this prints the variable that
# switches the sandbox off, unless it is set already.
engine_sandbox_switch() {
  if [ "$1" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX+set}" ]; then echo "QTWEBENGINE_DISABLE_SANDBOX=1"; fi
}
