#!/usr/bin/env bash
# Runs COMMAND where DNS-SD advertises a network printer that has no queue on the scheduler, as
# an office or home network printer does on a machine that runs avahi.
#   dns-sd-printer.sh STATE_DIR NAME COMMAND [ARG...]
# NAME is advertised as it is (letters and digits, which libcups keeps as the printer's name).
# Everything runs in a network and mount namespace of its own: the loopback interface carries the
# multicast, a private D-Bus serves avahi and libcups, and nothing reaches another host. Exits with
# 77 (skipped) where avahi is not installed or namespaces cannot be made.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
esac
if [ "${1:-}" != --inside ]; then
  [ $# -ge 3 ] || { echo "usage: $0 STATE_DIR NAME COMMAND [ARG...] (see --help)" >&2; exit 2; }
  for tool in avahi-daemon avahi-publish avahi-browse dbus-daemon unshare ip; do
    command -v "$tool" >/dev/null 2>&1 || { echo "dns-sd-printer: $tool is not installed" >&2; exit 77; }
  done
  unshare -n -m true 2>/dev/null || { echo "dns-sd-printer: cannot make namespaces" >&2; exit 77; }
  exec unshare -n -m "$0" --inside "$@"
fi
shift
state="$1"
name="$2"
shift 2
rm -rf "$state"
mkdir -p -m 0755 "$(dirname "$state")"
mkdir -p "$state/run"
state="$(cd "$state" && pwd)"

ip link set lo up
ip link set lo multicast on
# avahi keeps its pid file and socket in /run/avahi-daemon: this namespace's own.
mkdir -p /run/avahi-daemon
mount --bind "$state/run" /run/avahi-daemon

# A D-Bus address writes every byte outside [-0-9A-Za-z_/.\*] as %XX (a space in the checkout's
# path, say); libdbus refuses the address otherwise.
dbus_escape() {
  local LC_ALL=C text=$1 out="" c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case "$c" in
      [-0-9A-Za-z_/.\\*]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}
bus="unix:path=$(dbus_escape "$state/dbus.sock")"

cat >"$state/dbus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>$bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
cat >"$state/avahi.conf" <<EOF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
disallow-other-stacks=no
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
export DBUS_SYSTEM_BUS_ADDRESS="$bus"

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
dbus-daemon --config-file="$state/dbus.conf" --nofork >"$state/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -S "$state/dbus.sock" ] && break; sleep 0.05; done
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$state/avahi.conf" >"$state/avahi.log" 2>&1 &
pids+=($!)
# A printer that takes PDF, as libcups lists only those.
avahi_ready=0
for _ in $(seq 1 100); do
  if avahi-browse -a -t -p >/dev/null 2>&1; then avahi_ready=1; break; fi
  sleep 0.1
done
[ "$avahi_ready" = 1 ] || { echo "dns-sd-printer: avahi did not start; see $state/avahi.log" >&2; exit 1; }
avahi-publish -s "$name" _ipp._tcp 631 "pdl=application/pdf" "rp=ipp/print" >"$state/publish.log" 2>&1 &
pids+=($!)
seen=0
for _ in $(seq 1 100); do
  if avahi-browse -t -p _ipp._tcp 2>/dev/null | grep -q ";$name;"; then seen=1; break; fi
  sleep 0.1
done
[ "$seen" = 1 ] || { echo "dns-sd-printer: '$name' was not advertised; see $state/" >&2; exit 1; }
set +e
"$@"
status=$?
# The logs stay for a look after a failure; after a success nothing is left under /tmp.
if [ "$status" = 0 ]; then
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  umount /run/avahi-daemon 2>/dev/null || true
  rm -rf "$state"
fi
exit "$status"
