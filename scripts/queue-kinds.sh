#!/usr/bin/env bash
# Queues of the kinds that users' machines have, each over an emulated device on loopback.
#
#   queue-kinds.sh start STATE_DIR SOCKET_DIR   start them; prints CUPS_SERVER=SOCKET_DIR/kinds.sock
#   queue-kinds.sh stop STATE_DIR               stop everything that `start` started there
#
# A scheduler of its own (scripts/cups-rig.sh, socket SOCKET_DIR/kinds.sock) has the queues
#   Drv     a driver's queue: Debian's generic PostScript PPD, its device an emulated printer
#   Pcl     the same with the generic PCL PPD
#   Member  a raw queue, the one member of the class Office
#   Office  a class of printers, the scheduler's default
#   Eve     a queue whose device is an IPP printer (ippeveprinter, no driver)
#   EveDrv  an IPP Everywhere queue (`lpadmin -m everywhere`) of a second IPP printer
#   Remote  a queue whose device is the queue Far of a second scheduler (ipp://127.0.0.1:PORT)
# What the emulated printers receive lands in STATE_DIR/kinds/received/NAME/job-N.bin (Drv, Pcl,
# Member) and STATE_DIR/far/received/Far/job-N.bin; the IPP printers keep each document as
# STATE_DIR/ipp/NAME/N-TITLE.EXT (NAME eve or evedrv). ippeveprinter types the data that CUPS
# sends it as application/octet-stream by its first bytes and refuses data that it cannot type:
# it takes documents that begin with "%!" (PostScript), whatever follows.
# ippeveprinter needs a D-Bus system bus to start (for DNS-SD, which is off): a private one runs,
# its socket SOCKET_DIR/kinds-dbus.sock, and nothing is advertised. The IPP printers and the
# second scheduler listen on free loopback ports. A start that fails stops what it started.
set -euo pipefail
export LC_ALL=C
here="$(cd "$(dirname "$0")" && pwd)"
rig="$here/cups-rig.sh"
timeout_s="${RIG_TIMEOUT:-30}"

usage() {
  echo "usage: $0 start STATE_DIR SOCKET_DIR | stop STATE_DIR" >&2
  exit 2
}

# Stops the process whose id is in FILE (SIGNAL, default TERM, then KILL after a few seconds)
# and removes FILE.
stop_pid_file() {
  local file="$1" signal="${2:-TERM}" pid i
  [ -f "$file" ] || return 0
  pid="$(cat "$file")"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -"$signal" "$pid" 2>/dev/null || true
    for i in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

# Stops everything at once: each process takes a while to be gone.
stop_kinds() {
  local dir="$1"
  "$rig" stop "$dir/kinds" || true &
  "$rig" stop "$dir/far" || true &
  # ippeveprinter keeps no state worth a clean end, and takes seconds to end on TERM.
  stop_pid_file "$dir/ipp/eve.pid" KILL &
  stop_pid_file "$dir/ipp/evedrv.pid" KILL &
  stop_pid_file "$dir/ipp/dbus.pid" &
  wait
}

# A TCP port on loopback that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts ippeveprinter NAME (spool STATE_DIR/ipp/NAME) on a free port and waits until it answers;
# prints the port.
start_ipp_printer() {
  local dir="$1" name="$2" formats="$3" port attempt deadline
  mkdir -p "$dir/ipp/$name"
  for attempt in 1 2 3; do
    port="$(free_port)"
    setsid ippeveprinter -n localhost -p "$port" -d "$dir/ipp/$name" -k -r off -f "$formats" "$name" \
      </dev/null >"$dir/ipp/$name.log" 2>&1 &
    echo $! >"$dir/ipp/$name.pid"
    deadline=$((SECONDS + timeout_s))
    while kill -0 "$(cat "$dir/ipp/$name.pid")" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
      if ipptool -q "ipp://localhost:$port/ipp/print" get-printer-attributes.test 2>/dev/null; then
        echo "$port"
        return 0
      fi
      sleep 0.1
    done
    stop_pid_file "$dir/ipp/$name.pid" KILL
  done
  echo "queue-kinds: ippeveprinter $name did not start; see $dir/ipp/$name.log" >&2
  return 1
}

# Runs lpadmin (or another tool) on the kinds' scheduler; a refusal fails the start.
admin() {
  if ! "$@" >>"$state/kinds/log/lpadmin.log" 2>&1; then
    echo "queue-kinds: the scheduler refused '$*': $(tail -n 1 "$state/kinds/log/lpadmin.log")" >&2
    return 1
  fi
}

start_kinds() {
  local sockets="$2" far_port eve_port evedrv_port attempt
  mkdir -p "$1"
  state="$(cd "$1" && pwd)"
  trap 'code=$?; if [ $code -ne 0 ]; then stop_kinds "$state"; fi; exit $code' EXIT
  stop_kinds "$state"
  rm -rf "$state/ipp"
  mkdir -p "$state/ipp"

  # The second scheduler, on a loopback port besides its socket.
  for attempt in 1 2 3; do
    far_port="$(free_port)"
    # A scheduler that finds its port taken still listens on its socket: it must answer there too.
    if "$rig" start "$state/far" --socket "$sockets/far.sock" --conf "Listen 127.0.0.1:$far_port" Far \
      >/dev/null && CUPS_SERVER="127.0.0.1:$far_port" lpstat -r 2>/dev/null | grep -q 'is running'; then
      break
    fi
    if [ $attempt -eq 3 ]; then
      echo "queue-kinds: the second scheduler did not answer on a loopback port; see $state/far/log/" >&2
      return 1
    fi
  done

  cat >"$state/ipp/dbus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$sockets/kinds-dbus.sock</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  rm -f "$sockets/kinds-dbus.sock"
  setsid dbus-daemon --config-file="$state/ipp/dbus.conf" --nofork </dev/null >"$state/ipp/dbus.log" 2>&1 &
  echo $! >"$state/ipp/dbus.pid"
  local deadline=$((SECONDS + timeout_s))
  until [ -S "$sockets/kinds-dbus.sock" ]; do
    if [ $SECONDS -ge $deadline ] || ! kill -0 "$(cat "$state/ipp/dbus.pid")" 2>/dev/null; then
      echo "queue-kinds: the private D-Bus did not start; see $state/ipp/dbus.log" >&2
      return 1
    fi
    sleep 0.05
  done
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$sockets/kinds-dbus.sock"
  eve_port="$(start_ipp_printer "$state" eve application/octet-stream,application/postscript)"
  evedrv_port="$(start_ipp_printer "$state" evedrv application/octet-stream,application/postscript,image/pwg-raster)"

  "$rig" start "$state/kinds" --socket "$sockets/kinds.sock" Drv Pcl Member >/dev/null
  export CUPS_SERVER="$sockets/kinds.sock"
  # With a driver the socket backend asks the device for its supplies by SNMP first, and waits
  # seconds for an answer that no emulated printer gives: the drivers' queues do without.
  local name port
  while read -r name port; do
    case "$name" in
      Drv) admin lpadmin -p Drv -v "socket://127.0.0.1:$port/?snmp=false" -m drv:///sample.drv/generic.ppd ;;
      Pcl) admin lpadmin -p Pcl -v "socket://127.0.0.1:$port/?snmp=false" -m drv:///sample.drv/generpcl.ppd ;;
    esac
  done <"$state/kinds/ports"
  admin lpadmin -p Member -c Office
  admin cupsenable Office
  admin cupsaccept Office
  admin lpadmin -p Eve -E -v "ipp://localhost:$eve_port/ipp/print"
  admin lpadmin -p EveDrv -E -v "ipp://localhost:$evedrv_port/ipp/print" -m everywhere
  admin lpadmin -p Remote -E -v "ipp://127.0.0.1:$far_port/printers/Far"
  admin lpadmin -d Office
  trap - EXIT
  echo "CUPS_SERVER=$CUPS_SERVER"
}

case "${1:-}" in
  -h | --help)
    sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  start)
    [ $# -eq 3 ] || usage
    start_kinds "$2" "$3"
    ;;
  stop)
    [ $# -eq 2 ] || usage
    [ -d "$2" ] || exit 0
    stop_kinds "$(cd "$2" && pwd)"
    ;;
  *) usage ;;
esac
