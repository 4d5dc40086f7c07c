#!/usr/bin/env bash
# The tessarine client with queues of the kinds that users' machines have (scripts/queue-kinds.sh):
# the printer list names each of them, the class as the scheduler's default and a user's own
# default from ~/.cups/lpoptions; a raw job reaches every device byte for byte, whatever the
# queue's driver (no PostScript wrapping, no conversion), through a class, an IPP printer and a
# queue of a second scheduler. Under Wine a driver's queue filters the job unless the user gives
# the queue the raw option (Wine's spooler sends none): the test states both.
#   queue_kinds.sh native|wine STATE_DIR MODULE [RUNNER...] TOOL
# RUNNER (e.g. scripts/wine-run.sh) runs the tool; MODULE is the path as the tool sees it.
set -euo pipefail
platform=$1
state=$2
module=$3
shift 3
tool=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TESSARINE_REGISTRY="$work/registry.db"
# Neither the machine's client settings (client.conf, lpoptions) nor the account's own
# ~/.cups/lpoptions choose another default here: libcups reads them from these.
mkdir -p "$work/client" "$work/home/.cups"
export CUPS_SERVERROOT="$work/client" HOME="$work/home"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# run COMMAND...: the tool's output in $work/out, errors in $work/err; fails unless it exits with 0.
run() {
  local got=0
  timeout 120 "${tool[@]}" "$@" >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = 0 ] || fail "'$*' exited with $got: $(cat "$work/err")"
  return "$got"
}

run register "$module" || { echo "the module could not be registered" >&2; exit 1; }

# The list: every queue by its name, the class Office as the default.
expected_list() {
  local default=$1 name
  for name in Drv Eve EveDrv Member Office Pcl Remote; do
    if [ "$name" = "$default" ]; then printf '* %s\n' "$name"; else printf '  %s\n' "$name"; fi
  done
}
check_list() {
  local what=$1 default=$2
  run list || return 0
  expected_list "$default" >"$work/expected"
  tr -d '\r' <"$work/out" >"$work/listed"
  cmp -s "$work/listed" "$work/expected" ||
    fail "$what: the list is"$'\n'"$(cat "$work/listed")"$'\n'"not"$'\n'"$(cat "$work/expected")"
}
check_list "the scheduler's default is a class" Office

# A user's own default (lpoptions -d writes it there), a queue or an instance of the class.
echo "Default Drv" >"$work/home/.cups/lpoptions"
check_list "the user's default is Drv" Drv
echo "Default Office/labels" >"$work/home/.cups/lpoptions"
check_list "the user's default is an instance of the class" Office
rm "$work/home/.cups/lpoptions"

# The job: PostScript's first bytes (the IPP printers type documents by them), then every byte
# value, then a label in a printer language; a filter would wrap, convert or drop some of it.
python3 -c '
import sys
sys.stdout.buffer.write(b"%!PS-Adobe-3.0\n" + bytes(range(256)) + b"\r\n^XA^FO50,50^FDlabel^FS^XZ\r\n\x1b%-12345X")' \
  >"$work/job.bin"

# The file that lands in FOLDER after the files listed in $work/before, once it is as long as
# the job or after 30 s; fails when none comes.
wait_for_job() {
  local folder=$1 file size newest=""
  size=$(stat -c %s "$work/job.bin")
  for _ in $(seq 1 300); do
    for file in "$folder"/*; do
      [ -f "$file" ] && ! grep -qxF "$file" "$work/before" || continue
      newest=$file
      [ "$(stat -c %s "$file")" -lt "$size" ] && continue
      echo "$file"
      return 0
    done
    sleep 0.1
  done
  [ -n "$newest" ] && echo "$newest"
}

# print_and_compare PRINTER FOLDER [same|changed]: prints the job to PRINTER; its device keeps
# what it receives in FOLDER, which must be the job's bytes (or, with `changed`, other bytes).
print_and_compare() {
  local printer=$1 folder=$state/$2 expect=${3:-same} got
  find "$folder" -type f >"$work/before" 2>/dev/null || true
  run print "$printer" "$work/job.bin" || return 0
  if ! got=$(wait_for_job "$folder"); then
    fail "the job to $printer did not reach its device (nothing new in $folder)"
  elif [ "$expect" = changed ]; then
    ! cmp -s "$got" "$work/job.bin" || fail "the job to $printer reached its device unchanged"
  elif ! cmp -s "$got" "$work/job.bin"; then
    fail "the job to $printer reached its device changed: $got has $(stat -c %s "$got") bytes," \
      "not the job's $(stat -c %s "$work/job.bin"); it begins with $(head -c 60 "$got" | od -An -c | head -n 2)"
  fi
}

# Queues without a driver: a raw queue as a class's member, an IPP printer, another scheduler's
# queue.
print_and_compare Office kinds/received/Member
print_and_compare Eve ipp/eve
print_and_compare Remote far/received/Far
# The drivers' queues.
drivers="Drv kinds/received/Drv
Pcl kinds/received/Pcl
EveDrv ipp/evedrv"
if [ "$platform" = native ]; then
  while read -r printer folder; do print_and_compare "$printer" "$folder"; done <<<"$drivers"
else
  # Wine's spooler hands CUPS the document without the raw option, whatever its data type, and
  # adds only the queue's own options: CUPS then filters it for the driver (a PostScript driver
  # wraps it, a PCL or IPP Everywhere one makes pages of it or none). The raw option for the
  # queue, the user's own (lpoptions -p QUEUE -o raw) or the queue's default for everyone
  # (lpadmin -p QUEUE -o raw-default=true), lets it through byte for byte.
  print_and_compare Drv kinds/received/Drv changed
  mkdir -p "$work/raw-home/.cups"
  printf 'Dest Drv raw\nDest EveDrv raw\n' >"$work/raw-home/.cups/lpoptions"
  HOME="$work/raw-home" print_and_compare Drv kinds/received/Drv
  HOME="$work/raw-home" print_and_compare EveDrv ipp/evedrv
  if lpadmin -p Pcl -o raw-default=true 2>"$work/err"; then
    print_and_compare Pcl kinds/received/Pcl
  else
    fail "the scheduler did not take Pcl's raw default: $(cat "$work/err")"
  fi
fi

run unregister "$module" || true
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
