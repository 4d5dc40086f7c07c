#!/usr/bin/env bash
# The test rig: a private CUPS scheduler and emulated network printers on loopback.
#
#   cups-rig.sh start STATE_DIR [NAME...]   start the scheduler and one raw queue per NAME
#   cups-rig.sh stop STATE_DIR              stop everything that `start` started there
#
# The scheduler runs from STATE_DIR with its own cupsd.conf and cups-files.conf and listens only
# on STATE_DIR/cups.sock; nothing of the system's CUPS is read or changed, and no system cupsd
# needs to run. Each NAME becomes a raw queue (socket://127.0.0.1:PORT) whose device is an
# emulated printer that stores every job's bytes in STATE_DIR/received/NAME/job-N.bin
# (N counts from 1 per printer). Without names the printers are A, B and C, B the default; with
# names, a name written with a trailing '*' (quote it) becomes the default, else there is none.
# A NAME is what the scheduler takes for a queue (UTF-8 letters too, "&" and ",", up to 127
# bytes), without a space, "/", "\", "#", "?", "'" or '"'.
# STATE_DIR is new, empty or a rig's. `start` first stops a rig left running in STATE_DIR and
# clears what it left there (the jobs in received/ too), waits until the scheduler answers (or
# fails after RIG_TIMEOUT seconds, default 30) and prints CUPS_SERVER=STATE_DIR/cups.sock.
# A start that fails or is interrupted stops what it started.
# As root, the spool and the scheduler's temporary folder are in a folder of their own,
# /tmp/tessarine-rig-jobs.*, that `stop` removes, so that STATE_DIR may be where lp cannot reach.
# The socket path must stay under 108 bytes (a limit of Unix sockets).
# Before the names, each `--conf LINE` adds LINE to the scheduler's cupsd.conf, for a scheduler
# with the limits of a user's machine (for example --conf 'MaxJobs 1'), `--files-conf LINE` adds
# LINE to its cups-files.conf (for example --files-conf 'PeerCred off'), and `--socket PATH` puts
# the socket at PATH instead, for a socket that other users reach (threads that act as another
# user connect as that user) or a STATE_DIR whose path is too long; PATH's folder is made if
# missing, and must belong to the caller and be writable by nobody else.
set -euo pipefail
# The scheduler and its tools talk in the C locale: a LANG naming a locale that is not installed
# would otherwise keep cupsd from answering; queue names are passed on as their bytes (UTF-8).
export LC_ALL=C

here="$(cd "$(dirname "$0")" && pwd)"
timeout_s="${RIG_TIMEOUT:-30}"

usage() {
  echo "usage: $0 start STATE_DIR [--conf LINE | --files-conf LINE | --socket PATH]... [NAME...] | stop STATE_DIR" >&2
  exit 2
}

# Stops the process whose id is in FILE (TERM, then KILL after a few seconds) and removes FILE.
stop_pid_file() {
  local file="$1" pid i
  [ -f "$file" ] || return 0
  pid="$(cat "$file")"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

# The rig that `start` is bringing up, stopped again when the script ends before it is up.
unfinished_rig=""
stop_unfinished_rig() {
  local code=$?
  trap '' INT TERM
  if [ -n "$unfinished_rig" ]; then
    stop_rig "$unfinished_rig"
    echo "cups-rig: the rig in $unfinished_rig did not come up; what it had started is stopped" >&2
  fi
  exit "$code"
}

# The rig's socket: STATE_DIR/cups.sock, or where `--socket` put it.
rig_socket() {
  if [ -f "$1/socket" ]; then cat "$1/socket"; else echo "$1/cups.sock"; fi
}

stop_rig() {
  local dir="$1" jobs
  stop_pid_file "$dir/cupsd.pid"
  stop_pid_file "$dir/printers.pid"
  local sock
  sock="$(rig_socket "$dir")"
  rm -f "$sock"
  if [ -f "$dir/socket" ]; then
    rmdir "$(dirname "$sock")" 2>/dev/null || true  # when no other socket is there
    rm -f "$dir/socket"
  fi
  if [ -f "$dir/jobs-folder" ]; then
    jobs="$(cat "$dir/jobs-folder")"
    case "$jobs" in /tmp/tessarine-rig-jobs.*) rm -rf "$jobs" ;; esac
    rm -f "$dir/jobs-folder"
  fi
}

# The rig's own configuration is in FOLDER.
is_rig_folder() {
  [ -f "$1/cupsd.conf" ] && head -n 1 "$1/cupsd.conf" | grep -q '^# Private scheduler of the test rig'
}

write_config() {
  local dir="$1" jobs="$2" sock="$3" files_conf="$4" identity
  shift 4
  # As root the scheduler runs its filters and backends as lp; otherwise everything runs as the
  # calling user, whose group then is the administrators' group.
  if [ "$(id -u)" = 0 ]; then
    identity=$'User lp\nGroup lp\nSystemGroup root'
  else
    identity="SystemGroup $(id -gn)"
  fi
  cat >"$dir/cupsd.conf" <<EOF
# Private scheduler of the test rig: a Unix socket only, no browsing, no web interface.
Listen $sock
Browsing Off
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
LogLevel warn
MaxLogSize 0
JobRetryInterval 5
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  [ $# -eq 0 ] || printf '%s\n' "$@" >>"$dir/cupsd.conf"
  cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $jobs/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $jobs/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
$identity
Sandboxing Relaxed
EOF
  [ -z "$files_conf" ] || printf '%s' "$files_conf" >>"$dir/cups-files.conf"
}

# Waits until the scheduler on the rig's socket answers; fails after the timeout.
wait_for_scheduler() {
  local dir="$1" sock="$2" deadline
  deadline=$((SECONDS + timeout_s))
  while [ $SECONDS -lt $deadline ]; do
    if ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then
      echo "cups-rig: the scheduler stopped; see $dir/log/" >&2
      return 1
    fi
    if [ -S "$sock" ] && CUPS_SERVER="$sock" lpstat -r 2>/dev/null | grep -q 'is running'; then
      return 0
    fi
    sleep 0.1
  done
  echo "cups-rig: the scheduler did not answer within ${timeout_s}s" >&2
  return 1
}

# Starts the emulated printers and waits for their ports file.
start_printers() {
  local dir="$1" deadline
  shift
  rm -f "$dir/ports"
  setsid python3 "$here/emulated_printer.py" "$dir/received" "$dir/ports" "$@" \
    </dev/null >"$dir/log/printers.log" 2>&1 &
  echo $! >"$dir/printers.pid"
  deadline=$((SECONDS + timeout_s))
  until [ -f "$dir/ports" ]; do
    if [ $SECONDS -ge $deadline ] || ! kill -0 "$(cat "$dir/printers.pid")" 2>/dev/null; then
      echo "cups-rig: the emulated printers did not start; see $dir/log/printers.log" >&2
      return 1
    fi
    sleep 0.05
  done
}

start_rig() {
  local dir="$1" name port default="" sock=""
  shift
  local conf=() files_conf=""
  while [ "${1:-}" = --conf ] || [ "${1:-}" = --files-conf ] || [ "${1:-}" = --socket ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
      --conf) conf+=("$2") ;;
      --files-conf) files_conf+="$2"$'\n' ;;
      *) sock="$2" ;;
    esac
    shift 2
  done
  local names=("$@")
  [ ${#names[@]} -gt 0 ] || names=(A "B*" C)
  local plain=()
  for name in "${names[@]}"; do
    if [ "${name%\*}" != "$name" ]; then
      name="${name%\*}"
      default="$name"
    fi
    case "$name" in
      -*) echo "cups-rig: unknown option '$name' (--conf LINE, --files-conf LINE and --socket PATH come before the names; see --help)" >&2; return 2 ;;
    esac
    # What the scheduler takes as a queue's name (up to 127 bytes): printable characters
    # (UTF-8 ones too) but a space, "/", "\", "#", "?", "'" and '"' (lpadmin refuses those).
    if [ -z "$name" ] || [[ "$name" == *[[:cntrl:]\ /\\#?\'\"]* ]]; then
      echo "cups-rig: unusable printer name '$name'" >&2
      return 2
    fi
    plain+=("$name")
  done

  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  if [ -z "$sock" ]; then
    sock="$dir/cups.sock"
  else
    case "$sock" in
      /*) ;;
      *) echo "cups-rig: the socket path must be absolute, not '$sock'" >&2; return 2 ;;
    esac
  fi
  if [ ${#sock} -ge 108 ]; then
    local way_out="give a shorter --socket path"
    [ "$sock" != "$dir/cups.sock" ] ||
      way_out="give a STATE_DIR of at most $((107 - ${#sock} + ${#dir})) bytes, or a --socket path"
    echo "cups-rig: the scheduler's socket would be $sock, ${#sock} bytes, and the path of a Unix" \
      "socket takes at most 107: $way_out" >&2
    return 2
  fi
  # Start clears the folders that it makes there (etc, log, spool, tmp, ...): a folder that holds
  # anything but a rig is refused, not emptied.
  if [ -n "$(ls -A "$dir")" ] && ! is_rig_folder "$dir"; then
    echo "cups-rig: $dir holds files and no rig; start would clear its etc, log, spool, tmp and" \
      "other folders, so give it a new or empty folder" >&2
    return 2
  fi
  # Until the rig is up whole, a way out (an interrupt, a failed step) stops what it started.
  unfinished_rig="$dir"
  trap stop_unfinished_rig EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  stop_rig "$dir"
  # Made after the stop, which removes the folder of a rig that still ran here on this socket.
  if [ "$sock" != "$dir/cups.sock" ]; then
    # The folder must be the caller's alone: another user who could write there could put a
    # socket of theirs in the rig's place. Other rigs share it, and their stop removes it when
    # it is empty, so a file at the socket's path (which the scheduler replaces with its socket)
    # holds it from here on; it is made again if such a stop took it away meanwhile.
    local folder
    folder="$(dirname "$sock")"
    for _ in $(seq 1 50); do
      mkdir -p -m 0755 "$folder"
      if [ ! -O "$folder" ] || [ -n "$(find "$folder" -maxdepth 0 -perm /022 2>/dev/null)" ]; then
        [ -d "$folder" ] || continue
        echo "cups-rig: the socket's folder $folder must belong to $(id -un) and be writable by nobody else" >&2
        return 2
      fi
      : 2>/dev/null >"$sock" && break
    done
    [ -e "$sock" ] || { echo "cups-rig: the socket's folder $folder keeps disappearing" >&2; return 1; }
  fi
  # As root the backends run as lp and open the job files in the spool, so the spool and the
  # temporary folder must be reachable by lp. STATE_DIR may not be (a checkout in /root, whose
  # mode is 0700), so as root they live in a folder of their own under /tmp, which stop removes;
  # STATE_DIR/spool and STATE_DIR/tmp link to them.
  local jobs="$dir"
  if [ "$(id -u)" = 0 ]; then
    jobs="$(mktemp -d /tmp/tessarine-rig-jobs.XXXXXX)"
    chmod 0755 "$jobs"
  fi
  # The configuration first: it marks the folder as the rig's from here on.
  write_config "$dir" "$jobs" "$sock" "$files_conf" ${conf[@]+"${conf[@]}"}
  [ "$jobs" = "$dir" ] || echo "$jobs" >"$dir/jobs-folder"
  [ "$sock" = "$dir/cups.sock" ] || echo "$sock" >"$dir/socket"
  rm -rf "$dir/etc" "$dir/spool" "$dir/cache" "$dir/state" "$dir/tmp" "$dir/log" "$dir/received"
  mkdir -p "$dir/etc/ppd" "$dir/etc/ssl" "$jobs/spool" "$dir/cache" "$dir/state" "$jobs/tmp" "$dir/log" \
    "$dir/received"
  if [ "$jobs" != "$dir" ]; then
    ln -s "$jobs/spool" "$dir/spool"
    ln -s "$jobs/tmp" "$dir/tmp"
  fi
  chmod 0755 "$dir" "$dir/etc" "$dir/cache" "$dir/state" "$dir/log"
  chmod 0710 "$jobs/spool"
  chmod 1777 "$jobs/tmp"
  [ "$(id -u)" = 0 ] && chgrp lp "$jobs/spool" "$dir/cache" 2>/dev/null || true

  start_printers "$dir" "${plain[@]}"

  setsid cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/cupsd.pid"
  wait_for_scheduler "$dir" "$sock" || return 1

  export CUPS_SERVER="$sock"
  while read -r name port; do
    if ! lpadmin -p "$name" -E -v "socket://127.0.0.1:$port" 2>>"$dir/log/lpadmin.log"; then
      echo "cups-rig: the scheduler refused printer '$name': $(tail -n 1 "$dir/log/lpadmin.log")" >&2
      return 1
    fi
  done <"$dir/ports"
  if [ -n "$default" ] && ! lpadmin -d "$default" 2>>"$dir/log/lpadmin.log"; then
    echo "cups-rig: the scheduler refused '$default' as the default: $(tail -n 1 "$dir/log/lpadmin.log")" >&2
    return 1
  fi
  unfinished_rig=""
  echo "CUPS_SERVER=$sock"
}

case "${1:-}" in
  -h | --help)
    sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
esac
[ $# -ge 2 ] || usage
command="$1"
state_dir="$2"
shift 2
case "$command" in
  start) start_rig "$state_dir" "$@" ;;
  stop)
    [ $# -eq 0 ] || usage
    [ -d "$state_dir" ] || exit 0
    stop_rig "$(cd "$state_dir" && pwd)"
    ;;
  *) usage ;;
esac
