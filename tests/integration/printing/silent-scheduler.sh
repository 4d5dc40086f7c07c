#!/usr/bin/env bash
# Runs COMMAND with CUPS_SERVER naming a socket where something accepts connections and never
# answers, as a scheduler that hangs would.
#   silent-scheduler.sh SOCKET COMMAND [ARG...]
set -euo pipefail
sock="$1"
shift
if [ ${#sock} -ge 108 ]; then
  echo "silent-scheduler: the socket $sock is ${#sock} bytes, and the path of a Unix socket takes" \
    "at most 107: give a shorter one" >&2
  exit 2
fi
mkdir -p -m 0755 "$(dirname "$sock")"
rm -f "$sock"
python3 - "$sock" <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(16)
held = []
deadline = time.time() + 600
s.settimeout(1)
while time.time() < deadline:
    try:
        held.append(s.accept()[0])
    except socket.timeout:
        pass
PY
listener=$!
trap 'kill "$listener" 2>/dev/null || true; rm -f "$sock"' EXIT
for _ in $(seq 1 100); do [ -S "$sock" ] && break; sleep 0.05; done
CUPS_SERVER="$sock" "$@"
