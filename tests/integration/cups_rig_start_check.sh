#!/usr/bin/env bash
# A start of the rig that does not bring it up whole leaves nothing running: an interrupt while
# it waits for the scheduler, and a printer that the scheduler refuses (with the scheduler's
# reason shown). A name that looks like an option is refused, not made into a queue, and a
# folder of other files is refused, not cleared. A rig in a folder that lp cannot enter still
# delivers its jobs, a start over a rig that still runs there brings it up again, and a socket's
# folder that others may write is refused.
set -euo pipefail
rig_script="$(cd "$(dirname "$0")/../../scripts" && pwd)/cups-rig.sh"
work=$(mktemp -d)
trap 'for d in rig mine empty reach shared; do "$rig_script" stop "$work/$d" >/dev/null 2>&1 || true; done; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The processes that a start left in the rig's folder: its pid files' processes still alive,
# or else any process whose command line names the folder.
left_running() {
  pgrep -f -- "$work/rig/" || true
}

# A scheduler that is slow to answer (an lpstat that never sees it running), interrupted with
# Ctrl-C while the rig waits for it. Job control gives the start a process group of its own,
# as a terminal does, so that it takes SIGINT.
mkdir "$work/slow"
printf '#!/bin/sh\nsleep 0.2\nexit 1\n' >"$work/slow/lpstat"
chmod +x "$work/slow/lpstat"
set -m
PATH="$work/slow:$PATH" RIG_TIMEOUT=60 "$rig_script" start "$work/rig" >"$work/out" 2>"$work/err" &
starting=$!
set +m
for _ in $(seq 1 200); do
  [ -f "$work/rig/cupsd.pid" ] && break
  sleep 0.05
done
sleep 0.5
kill -INT -- "-$starting"
got=0
wait "$starting" || got=$?
[ "$got" = 130 ] && grep -q "what it had started is stopped" "$work/err" ||
  fail "an interrupted start exits with $got (not 130) and says: $(cat "$work/err")"
sleep 0.5
[ -z "$(left_running)" ] || fail "an interrupted start leaves running: $(ps -o pid,args -p "$(left_running | tr '\n' ',' | sed 's/,$//')")"
[ ! -e "$work/rig/cupsd.pid" ] && [ ! -e "$work/rig/printers.pid" ] || fail "an interrupted start leaves its pid files"

# A printer name that the scheduler refuses (longer than it takes).
long=$(printf 'P%.0s' $(seq 1 200))
got=0
"$rig_script" start "$work/rig" "$long" >"$work/out" 2>"$work/err" || got=$?
[ "$got" = 1 ] || fail "a refused printer exits with $got, not 1"
grep -q "cups-rig: the scheduler refused printer '$long': lpadmin: " "$work/err" ||
  fail "a refused printer says: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "a refused printer still prints $(cat "$work/out")"
[ -z "$(left_running)" ] || fail "a refused printer leaves the rig running"

# An option that the rig does not know, or one put after the names, is no printer name.
for arguments in "--bogus" "A --conf MaxJobs 1" "-h"; do
  got=0
  # shellcheck disable=SC2086
  "$rig_script" start "$work/rig" $arguments >"$work/out" 2>"$work/err" || got=$?
  [ "$got" = 2 ] && grep -q "cups-rig: unknown option" "$work/err" ||
    fail "start with '$arguments' exits with $got: $(cat "$work/err")"
  [ -z "$(left_running)" ] || fail "start with '$arguments' leaves a rig running"
done

# A folder too deep for a Unix socket's path (a checkout under a long CI workspace path) is
# refused at once, with the limit and how long a folder may be.
deep="$work/$(printf 'd%.0s' $(seq 1 100))"
got=0
"$rig_script" start "$deep" >"$work/out" 2>"$work/err" || got=$?
[ "$got" = 2 ] && grep -q "takes at most 107: give a STATE_DIR of at most 97 bytes" "$work/err" ||
  fail "start in a folder too deep for its socket exits with $got: $(cat "$work/err")"
[ -z "$(pgrep -f -- "$deep/" || true)" ] || fail "start in a folder too deep for its socket leaves a rig running"

# A folder that holds anything but a rig is not the rig's to clear: its files stay as they
# were (a user's folder with a log/ and a tmp/ of its own, say), with exit code 2.
mine="$work/mine"
mkdir -p "$mine/log" "$mine/tmp"
printf 'notes\n' >"$mine/log/notes.txt"
printf 'draft\n' >"$mine/tmp/draft.txt"
got=0
"$rig_script" start "$mine" >"$work/out" 2>"$work/err" || got=$?
[ "$got" = 2 ] && grep -q "holds files and no rig" "$work/err" ||
  fail "start in a folder of other files exits with $got: $(cat "$work/err")"
[ "$(cat "$mine/log/notes.txt" "$mine/tmp/draft.txt" 2>/dev/null)" = "$(printf 'notes\ndraft')" ] &&
  [ "$(ls -A "$mine")" = "$(printf 'log\ntmp')" ] || fail "start in a folder of other files changed it: $(ls -AR "$mine")"
# A rig's folder, and an empty one, are started in (and a rig's again after it stopped).
mkdir "$work/empty"
for dir in "$work/empty" "$work/empty"; do
  "$rig_script" start "$dir" X >"$work/out" 2>"$work/err" || fail "start in $dir failed: $(cat "$work/err")"
  "$rig_script" stop "$dir"
done

# A rig in a folder that other users cannot enter ($work has mode 0700, as /root has): as root
# the backends run as lp, and the jobs still arrive. Its socket goes where --socket puts it,
# and stop removes the socket's folder and the spool's that it made.
sockets="$(mktemp -u /tmp/tessarine-rig-check.XXXXXX)"
got=$("$rig_script" start "$work/reach" --socket "$sockets/cups.sock" X 2>"$work/err") ||
  fail "start with --socket failed: $(cat "$work/err")"
[ "$got" = "CUPS_SERVER=$sockets/cups.sock" ] || fail "start with --socket prints '$got'"
printf 'reached\n' | CUPS_SERVER="$sockets/cups.sock" lp -d X -o raw >/dev/null 2>"$work/err" ||
  fail "lp to the rig with --socket failed: $(cat "$work/err")"
for _ in $(seq 1 100); do
  [ -f "$work/reach/received/X/job-1.bin" ] && break
  sleep 0.1
done
[ "$(cat "$work/reach/received/X/job-1.bin" 2>/dev/null)" = reached ] ||
  fail "no job arrived from a rig in a folder that lp cannot enter: $(tail -n 3 "$work/reach/log/error_log" 2>/dev/null)"
# A start over the rig while it still runs (one that a killed test run left behind) stops it and
# comes up again, on the same socket.
"$rig_script" start "$work/reach" --socket "$sockets/cups.sock" X >/dev/null 2>"$work/err" ||
  fail "a second start with --socket over a running rig failed: $(cat "$work/err")"
CUPS_SERVER="$sockets/cups.sock" LC_ALL=C lpstat -r 2>/dev/null | grep -q "is running" ||
  fail "after a second start with --socket no scheduler answers on $sockets/cups.sock"
jobs="$(cat "$work/reach/jobs-folder" 2>/dev/null || true)"
"$rig_script" stop "$work/reach"
[ ! -e "$sockets" ] || fail "stop leaves the socket's folder $sockets"
[ -z "$jobs" ] || [ ! -e "$jobs" ] || fail "stop leaves the spool's folder $jobs"
# Rigs whose sockets share a folder start and stop at the same time, as CTest runs them: the stop
# of one (which removes the folder once no socket is left there) never takes the folder from
# under a rig that is starting, however often it comes.
shared="$(mktemp -u /tmp/tessarine-rig-shared.XXXXXX)"
mkdir "$work/other"
(
  while [ ! -e "$work/shared-started" ]; do
    echo "$shared/other.sock" >"$work/other/socket"
    "$rig_script" stop "$work/other"
  done
) &
stopping=$!
"$rig_script" start "$work/shared" --socket "$shared/cups.sock" X >/dev/null 2>"$work/err" ||
  fail "a start while another rig of its socket's folder stops failed: $(cat "$work/err")"
touch "$work/shared-started"
wait "$stopping"
CUPS_SERVER="$shared/cups.sock" LC_ALL=C lpstat -r 2>/dev/null | grep -q "is running" ||
  fail "after a start beside another rig's stops no scheduler answers on $shared/cups.sock"
"$rig_script" stop "$work/shared"
[ ! -e "$shared" ] || fail "stop leaves the shared socket's folder $shared"
# A socket's folder that others may write is refused: someone else could put a socket there.
mkdir "$work/open"
chmod 0777 "$work/open"
got=0
"$rig_script" start "$work/rig" --socket "$work/open/cups.sock" X >"$work/out" 2>"$work/err" || got=$?
[ "$got" = 2 ] && grep -q "writable by nobody else" "$work/err" ||
  fail "a socket in a folder that others may write exits with $got: $(cat "$work/err")"
[ -z "$(left_running)" ] || fail "a refused socket's folder leaves the rig running"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "the rig's failed starts: all checks passed"
