#!/usr/bin/env bash
# Runs COMMAND with CUPS_SERVER naming a socket where something accepts connections and never
# answers, as a scheduler that hangs would. With --part it reads each request and begins its
# answer, then falls silent in the middle of it, as a scheduler that hangs while it answers would.
#   silent-scheduler.sh [--part] SOCKET COMMAND [ARG...]
set -euo pipefail
part=0
if [ "${1:-}" = --part ]; then
  part=1
  shift
fi
sock="$1"
shift
if [ ${#sock} -ge 108 ]; then
  echo "silent-scheduler: the socket $sock is ${#sock} bytes, and the path of a Unix socket takes" \
    "at most 107: give a shorter one" >&2
  exit 2
fi
mkdir -p -m 0755 "$(dirname "$sock")"
rm -f "$sock"
python3 - "$sock" "$part" <<'PY' &
import os, socket, sys, time
part = sys.argv[2] == "1"

# Reads one HTTP request whole (its headers, then as many bytes as they announce), then sends
# the head of an answer and the first bytes of its IPP message, of the many announced.
def answer_in_part(connection):
    connection.settimeout(5)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = connection.recv(4096)
            if not chunk:
                return
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        while len(body) < length:
            chunk = connection.recv(4096)
            if not chunk:
                return
            body += chunk
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 4000\r\n\r\n"
                           b"\x02\x00\x00\x00\x00\x00\x00\x01\x01G\x00\x12attributes-charset")
    except OSError:
        pass

# The folder is shared with the rigs' sockets, and a rig's stop removes it when it holds no
# socket: it is made again until the bind has put this socket there.
s = socket.socket(socket.AF_UNIX)
for attempt in range(50):
    os.makedirs(os.path.dirname(sys.argv[1]), mode=0o755, exist_ok=True)
    try:
        s.bind(sys.argv[1])
        break
    except FileNotFoundError:
        pass
s.listen(16)
held = []
deadline = time.time() + 600
s.settimeout(1)
while time.time() < deadline:
    try:
        connection = s.accept()[0]
        held.append(connection)
        if part:
            answer_in_part(connection)
    except socket.timeout:
        pass
PY
listener=$!
trap 'kill "$listener" 2>/dev/null || true; rm -f "$sock"' EXIT
for _ in $(seq 1 600); do [ -S "$sock" ] && break; kill -0 "$listener" 2>/dev/null || break; sleep 0.05; done
[ -S "$sock" ] || { echo "silent-scheduler: nothing listens on $sock" >&2; exit 1; }
CUPS_SERVER="$sock" "$@"
