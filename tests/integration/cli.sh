#!/usr/bin/env bash
# The tessarine client end to end: registering the module into a store of its own, listing the
# rig's printers (A, B the default, C), printing bytes and text that the emulated printers must
# receive exactly, the hex conversion, logon refusal, usage and exit codes, unregistering.
#   cli.sh RIG-DIR MODULE [RUNNER...] TOOL
# RUNNER (e.g. scripts/wine-run.sh) runs the tool; MODULE is the path as the tool sees it.
set -euo pipefail
rig=$1
module=$2
shift 2
tool=("$@")
work=$(mktemp -d)
scripts_dir=$(cd "$(dirname "$0")/../../scripts" && pwd)
# A rig that a check starts in $work is stopped before $work goes.
shared=""
trap '[ ! -d "$work/empty-rig" ] || "$scripts_dir/cups-rig.sh" stop "$work/empty-rig"; rm -rf "$work" ${shared:+"$shared"}' EXIT
export TESSARINE_REGISTRY="$work/registry.db"

# shellcheck source=tests/integration/check_lib.sh
source "$(dirname "$0")/check_lib.sh"
# expect CODE COMMAND...: the tool exits with CODE; its output is in $work/out, errors in $work/err.
expect() {
  local code=$1
  shift
  local got=0
  timeout 120 "${tool[@]}" "$@" >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = "$code" ] || fail "'$*' exited with $got, not $code: $(cat "$work/err")"
}

expect 0 --help
grep -q '^Usage: tessarine' "$work/out" || fail "--help shows no usage"
expect 0 print --help
grep -q '^Usage: tessarine print PRINTER' "$work/out" || fail "print --help shows: $(cat "$work/out")"
expect 0 help
grep -q '^Usage: tessarine COMMAND' "$work/out" || fail "help shows: $(cat "$work/out")"
expect 0 list -h
grep -q '^Usage: tessarine list' "$work/out" || fail "list -h shows: $(cat "$work/out")"
expect 2
expect 2 frobnicate
expect 2 list --bogus
expect 2 print A --raw
expect 3 list
grep -q 'Tessarine.Printers' "$work/err" || fail "an unregistered component is not named: $(cat "$work/err")"
# A failure that may be the registry store's names the store (natively: under Wine the
# registry is the prefix's), so that a user with a store of their own sees which file is meant.
if [ "${#tool[@]}" -eq 1 ]; then
  grep -qF "registry store: $work/registry.db" "$work/err" || fail "an unregistered component does not name the store: $(cat "$work/err")"
  # A read makes no store: a mistyped setting leaves no file or folder behind.
  [ ! -e "$work/registry.db" ] || fail "list made the store"
  got=0
  TESSARINE_REGISTRY="$work/typo/registry.db" timeout 120 "${tool[@]}" list >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = 3 ] && [ ! -e "$work/typo" ] || fail "list with a store that does not exist exits with $got and leaves: $(ls "$work")"
  got=0
  TESSARINE_REGISTRY="$work" timeout 120 "${tool[@]}" list >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = 3 ] && grep -q "registry store: $work\$" "$work/err" ||
    fail "list with a folder for a store exits with $got: $(cat "$work/err")"
fi
# A component that cannot be created is found before the input is read: what a person types, or
# what a pipe brings, is not taken in only to be lost. Here the input never ends.
for command in "print A" "print-text A" "hex"; do
  exec {endless}< <(exec sleep 300)
  endless_pid=$!
  got=0
  timeout 60 "${tool[@]}" $command <&$endless >/dev/null 2>"$work/err" || got=$?
  kill "$endless_pid" 2>/dev/null || true
  exec {endless}<&-
  [ "$got" = 3 ] || fail "'$command' of an unregistered component with input that does not end exits with $got"
done
# A file that is there but is no module (a build of the other platform, say) cannot be loaded,
# and not for want of the file.
printf 'not a module\n' >"$work/not-a-module.dll"
expect 3 register "$work/not-a-module.dll"
grep -q "registering .*not-a-module.dll failed: " "$work/err" && ! grep -qi 'not found\|could not be found' "$work/err" ||
  fail "registering a file that is no module says: $(cat "$work/err")"
# The system's text for that failure has a place for the file's name ("%1 is not a valid Win32
# application."): the message names the file there, not the placeholder.
! grep -qF '%1' "$work/err" || fail "registering a file that is no module shows a placeholder: $(cat "$work/err")"
expect 3 register "$work/missing-module.dll"
# A module named without a folder, or by a path relative to the current folder, is that file,
# as regsvr32 takes it, not a name for the loader to look up elsewhere; an empty name is no
# module at all. (Under Wine the module's path is a Windows one on drive Z:.)
module_file=$(printf '%s' "${module#Z:}" | tr '\\' '/')
module_name=$(basename "$module_file")
for relative in "$module_name" "../$(basename "$(dirname "$module_file")")/$module_name"; do
  got=0
  (cd "$(dirname "$module_file")" && timeout 120 "${tool[@]}" register "$relative") \
    >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = 0 ] || fail "registering the module as $relative from its folder exits with $got: $(cat "$work/err")"
done
# A module whose path is not UTF-8 (a Latin-1 file name) is there, but the registry cannot hold
# its path: the message says so, not that the module is missing (natively: Windows takes its
# arguments as UTF-16).
if [ "${#tool[@]}" -eq 1 ]; then
  latin1_module="$work/lib$(printf '\xe9').so"
  cp "$module" "$latin1_module"
  expect 1 register "$latin1_module"
  grep -qF "failed: its path is not UTF-8 text (byte $((${#work} + 5)) is 0xE9), which the registry cannot hold" "$work/err" ||
    fail "registering a module whose path is not UTF-8 says: $(cat "$work/err")"
  rm "$latin1_module"
fi
expect 3 register ""
grep -qi 'registering  failed: .*not.* found' "$work/err" ||
  fail "registering an empty name says: $(cat "$work/err")"

expect 0 register "$module"
expect 0 list
[ "$(cat "$work/out")" = "$(printf '  A\n* B\n  C')" ] || fail "list shows: $(cat "$work/out")"
expect 0 list --raw
printf 'A\nB\r\nC\n' | cmp -s - "$work/out" || fail "list --raw is not GetList's string: $(od -c "$work/out")"

# A store that the user may only read (an administrator's, shared with the users): its classes
# are created, and a registration into it is refused as access denied (natively only). As root,
# who may write any file, the reader is an unprivileged user, and the module registered is a
# copy in the shared folder, as an administrator installs it where the users reach it (the
# build tree may not be reachable: a checkout in /root, or one built under umask 077). That
# folder is under /tmp then, which the user reaches also when TMPDIR names a private folder.
if [ "${#tool[@]}" -eq 1 ] && { [ "$(id -u)" != 0 ] || command -v setpriv >/dev/null; }; then
  shared_module="$module"
  if [ "$(id -u)" = 0 ]; then
    shared=$(mktemp -d /tmp/tessarine-shared.XXXXXX)
    shared_module="$shared/$(basename "$module")"
    cp "$module" "$shared_module"
    chmod 755 "$shared_module"
  else
    shared="$work/shared"
    mkdir "$shared"
  fi
  TESSARINE_REGISTRY="$shared/registry.db" timeout 120 "${tool[@]}" register "$shared_module" >/dev/null 2>"$work/err" ||
    fail "registering into the shared store failed: $(cat "$work/err")"
  printf 'Hi\n' >"$shared/text.txt"
  as_reader=()
  if [ "$(id -u)" = 0 ]; then
    chmod 755 "$shared"
    chmod 644 "$shared/text.txt"
    as_reader=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    # A sanitizer's suppressions file in the build's checkout is not the reader's to read either.
    if [[ "${TSAN_OPTIONS:-}" =~ suppressions=([^ :]+) ]]; then
      cp "${BASH_REMATCH[1]}" "$shared/tsan-suppressions.txt"
      chmod 644 "$shared/tsan-suppressions.txt"
      as_reader=(env "TSAN_OPTIONS=${TSAN_OPTIONS/${BASH_REMATCH[1]}/$shared/tsan-suppressions.txt}" "${as_reader[@]}")
    fi
  else
    chmod a-w "$shared/registry.db" "$shared"
  fi
  got=0
  TESSARINE_REGISTRY="$shared/registry.db" timeout 120 "${as_reader[@]}" "${tool[@]}" hex "$shared/text.txt" \
    >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = 0 ] && [ "$(cat "$work/out")" = "48690A" ] ||
    fail "hex with a store that may only be read exits with $got: $(cat "$work/out") $(cat "$work/err")"
  got=0
  TESSARINE_REGISTRY="$shared/registry.db" timeout 120 "${as_reader[@]}" "${tool[@]}" register "$shared_module" \
    >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = 1 ] && grep -q 'failed: Access is denied' "$work/err" && grep -qF "registry store: $shared/registry.db" "$work/err" ||
    fail "registering into a store that may only be read exits with $got: $(cat "$work/err")"
  chmod 700 "$work" "$shared"
  chmod u+w "$shared/registry.db"
fi

printf '^XA\x00\xff\x80 label\r\n^XZ' >"$work/label.bin"
before=$(jobs_of A)
expect 0 print A "$work/label.bin"
cmp -s "$work/label.bin" "$(job_of A $((before + 1)))" || fail "the bytes printed to A differ"
grep -q "^sent $(wc -c <"$work/label.bin") bytes to A as one job" "$work/out" || fail "print says: $(cat "$work/out")"
printf 'Z' >"$work/one.bin"
expect 0 print A "$work/one.bin"
grep -q "^sent 1 byte to A as one job" "$work/out" || fail "print of one byte says: $(cat "$work/out")"

before=$(jobs_of C)
printf 'H\xc3\xa9\xe2\x82\xac\n' >"$work/text.txt"  # "Hé€" and a line feed, in UTF-8
timeout 60 "${tool[@]}" print-text C - <"$work/text.txt" >/dev/null 2>"$work/err" || fail "print-text failed: $(cat "$work/err")"
printf 'H\xe9\x80\n' | cmp -s - "$(job_of C $((before + 1)))" || fail "the text printed to C is not its Windows-1252 bytes"

expect 0 hex "$work/text.txt"
[ "$(cat "$work/out")" = "48E9800A" ] || fail "hex gives $(cat "$work/out")"
# Input typed at a terminal: the command says how to end it, where a pipe or a file gets no such
# line (natively, in a terminal of script's; Wine's console draws its own).
printf 'He\n' | timeout 60 "${tool[@]}" hex >"$work/out" 2>"$work/err" || fail "hex from a pipe failed: $(cat "$work/err")"
[ "$(cat "$work/out")" = "48650A" ] && [ ! -s "$work/err" ] || fail "hex from a pipe gives $(cat "$work/out"), says $(cat "$work/err")"
if [ "${#tool[@]}" -eq 1 ]; then
  printf 'He\n\004' | timeout 60 script -qec "$(printf '%q' "${tool[0]}") hex" /dev/null >"$work/out" 2>&1 ||
    fail "hex from a terminal failed: $(cat "$work/out")"
  grep -q 'reading standard input from the terminal; end it with Ctrl-D' "$work/out" ||
    fail "hex from a terminal does not say how to end the input: $(cat "$work/out")"
  grep -q '48650A' "$work/out" || fail "hex from a terminal gives: $(cat "$work/out")"
fi
# The byte order mark that some editors put before UTF-8 text marks the encoding; it is no
# character of the text, and would go out as a 0 byte (it has no Windows-1252 byte).
printf '\xef\xbb\xbfH\xc3\xa9\n' >"$work/marked.txt"
expect 0 hex "$work/marked.txt"
[ "$(cat "$work/out")" = "48E90A" ] || fail "hex of a text with a byte order mark gives $(cat "$work/out")"
before=$(jobs_of C)
expect 0 print-text C "$work/marked.txt"
printf 'H\xe9\n' | cmp -s - "$(job_of C $((before + 1)))" || fail "the text with a byte order mark printed to C differs"
grep -q "^sent 3 bytes to C as one job" "$work/out" || fail "print-text of a text with a byte order mark says: $(cat "$work/out")"
printf '\xef\xbb\xbf' >"$work/mark-only.txt"
expect 1 print-text C "$work/mark-only.txt"
grep -q 'mark-only.txt is empty: nothing was sent' "$work/err" || fail "print-text of a byte order mark alone says: $(cat "$work/err")"
[ "$(jobs_of C)" = "$((before + 1))" ] || fail "print-text of a byte order mark alone made a job"
# Characters that have no Windows-1252 byte go out as 0 (one beyond U+FFFF as two), as the help
# says; the command says so too, counting them and giving the first, since the bytes then differ
# from the text written. A text whose characters all have their byte gets no such line.
printf 'a\xe2\x9c\x93b\n\xf0\x9f\x98\x80c\n' >"$work/unmapped.txt"  # "a✓b", a line feed, "😀c"
expect 0 hex "$work/unmapped.txt"
[ "$(cat "$work/out")" = "6100620A0000630A" ] ||
  fail "hex of a text with characters outside Windows-1252 gives $(cat "$work/out")"
grep -qF "2 characters of $work/unmapped.txt have no Windows-1252 byte and were converted to 00 (those beyond U+FFFF twice); the first is U+2713 in line 1" "$work/err" ||
  fail "hex of a text with characters outside Windows-1252 says: $(cat "$work/err")"
before=$(jobs_of C)
expect 0 print-text C "$work/unmapped.txt"
printf 'a\x00b\n\x00\x00c\n' | cmp -s - "$(job_of C $((before + 1)))" || fail "the text with characters outside Windows-1252 printed to C differs"
grep -qF "2 characters of $work/unmapped.txt have no Windows-1252 byte and were sent as 0 (those beyond U+FFFF twice); the first is U+2713 in line 1" "$work/err" ||
  fail "print-text of a text with characters outside Windows-1252 says: $(cat "$work/err")"
printf 'x\n\xe2\x86\x92\n' | timeout 60 "${tool[@]}" hex >"$work/out" 2>"$work/err" || fail "hex of an arrow from a pipe failed"
grep -qF "1 character of standard input has no Windows-1252 byte and was converted to 00; it is U+2192 in line 2" "$work/err" ||
  fail "hex of one character outside Windows-1252 says: $(cat "$work/err")"
expect 0 hex "$work/marked.txt"
[ ! -s "$work/err" ] || fail "hex of a text that Windows-1252 holds says: $(cat "$work/err")"
# Output that cannot be written is work that failed, for the commands whose work is their output.
for command in "hex $work/text.txt" "list" "list --raw" "--help" "print --help"; do
  got=0
  timeout 120 "${tool[@]}" $command >/dev/full 2>"$work/err" </dev/null || got=$?
  [ "$got" = 1 ] || fail "'$command' into a full device exits with $got"
  grep -q 'cannot write standard output' "$work/err" || fail "'$command' into a full device says: $(cat "$work/err")"
done

# Memory that runs out during the conversion: under address-space limits from too little to
# enough, each run writes the whole text, or fails with a reason and writes nothing (natively,
# without a sanitizer, which cannot start under such a limit).
if [ "${#tool[@]}" -eq 1 ] && (ulimit -v 2000000 && "${tool[0]}" --help) >/dev/null 2>&1; then
  head -c 8000000 /dev/zero | tr '\0' 'x' >"$work/big.txt"
  expected=$((8000000 * 2 + 1))
  whole=0 refused=0
  for limit in $(seq 20000 4000 400000); do
    got=0
    (ulimit -v "$limit" && exec "${tool[0]}" hex "$work/big.txt") >"$work/out" 2>"$work/err" </dev/null || got=$?
    size=$(stat -c %s "$work/out")
    if [ "$got" = 0 ]; then
      [ "$size" = "$expected" ] || fail "hex under a limit of ${limit} KiB succeeded with $size bytes of $expected"
      whole=$((whole + 1))
    else
      [ "$size" = 0 ] || fail "hex under a limit of ${limit} KiB failed after writing $size bytes"
      [ "$got" = 1 ] || [ "$got" = 3 ] || [ "$got" = 127 ] || fail "hex under a limit of ${limit} KiB exits with $got"
      if grep -q '0x80020009' "$work/err"; then fail "hex under a limit of ${limit} KiB says only: $(cat "$work/err")"; fi
      refused=$((refused + 1))
    fi
  done
  [ "$whole" -gt 0 ] && [ "$refused" -gt 0 ] || fail "the limits gave $whole whole conversions and $refused refusals"
fi

expect 1 print NoSuchPrinter "$work/label.bin"
grep -q 'printing to NoSuchPrinter failed: ' "$work/err" || fail "no error text for a missing printer: $(cat "$work/err")"
expect 1 print A "$work/missing-file"
grep -q "cannot read .*missing-file: " "$work/err" || fail "no reason for an unreadable file: $(cat "$work/err")"
before=$(jobs_of A)
expect 1 print A "$work"
grep -q "cannot read .*: Is a directory" "$work/err" || fail "a folder to print says: $(cat "$work/err")"
: >"$work/empty"
expect 1 print A "$work/empty"
grep -q 'is empty: nothing was sent' "$work/err" || fail "an empty file is not named as such: $(cat "$work/err")"
expect 1 print-text A "$work/empty"
expect 0 hex "$work/empty"  # converts to an empty text
# A text that is not UTF-8 (a Latin-1 file, say) is refused, not sent or converted with its
# undecodable bytes turned into zeros.
printf 'caf\xe9\n' >"$work/latin1.txt"
expect 1 print-text A "$work/latin1.txt"
grep -q "latin1.txt is not UTF-8 text (byte 4 is 0xE9): nothing was sent" "$work/err" ||
  fail "print-text of a Latin-1 file says: $(cat "$work/err")"
expect 1 hex "$work/latin1.txt"
[ ! -s "$work/out" ] || fail "hex of a Latin-1 file wrote $(cat "$work/out")"
grep -q "latin1.txt is not UTF-8 text (byte 4 is 0xE9)" "$work/err" || fail "hex of a Latin-1 file says: $(cat "$work/err")"
[ "$(jobs_of A)" = "$before" ] || fail "a directory, an empty file or a text that is not UTF-8 made a job"

# No printers, here for want of a scheduler: exit code 1 and the reason (natively only: Wine's
# spooler keeps the printers it found).
if [ "${#tool[@]}" -eq 1 ]; then
  got=0
  CUPS_SERVER="$work/no-scheduler.sock" timeout 120 "${tool[@]}" list >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = 1 ] || fail "list without a scheduler exits with $got"
  grep -q 'no printers (' "$work/err" || fail "list without a scheduler says: $(cat "$work/err")"
  # The reason names the scheduler that did not answer, for list and print alike.
  unanswered="; print scheduler: $work/no-scheduler.sock (CUPS_SERVER chooses another)"
  grep -qF "$unanswered" "$work/err" || fail "list without a scheduler does not name it: $(cat "$work/err")"
  printf 'x' >"$work/one.bin"
  got=0
  CUPS_SERVER="$work/no-scheduler.sock" timeout 120 "${tool[@]}" print A "$work/one.bin" >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = 1 ] || fail "print without a scheduler exits with $got"
  grep -qF "printing to A failed: The print scheduler is unavailable" "$work/err" ||
    fail "print without a scheduler says: $(cat "$work/err")"
  grep -qF "$unanswered" "$work/err" || fail "print without a scheduler does not name it: $(cat "$work/err")"

  # A scheduler that takes the connection and never answers: the command says, while it waits
  # for the scheduler's time limit, that it is waiting and for which one.
  got=0
  timeout 120 "$(dirname "$0")/printing/silent-scheduler.sh" "$work/silent.sock" "${tool[@]}" list \
    >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = 1 ] || fail "list with a silent scheduler exits with $got"
  [ "$(head -n 1 "$work/err")" = "tessarine: still waiting for the print scheduler at $work/silent.sock..." ] ||
    fail "list with a silent scheduler does not say that it waits: $(cat "$work/err")"
  grep -qF "; print scheduler: $work/silent.sock" "$work/err" || fail "list with a silent scheduler says: $(cat "$work/err")"

  # A scheduler without queues: no printers, and no reason, as nothing failed.
  empty_rig="$work/empty-rig"
  empty_server=$("$scripts_dir/cups-rig.sh" start "$empty_rig" X)
  CUPS_SERVER="${empty_server#CUPS_SERVER=}" lpadmin -x X
  got=0
  CUPS_SERVER="${empty_server#CUPS_SERVER=}" timeout 120 "${tool[@]}" list >"$work/out" 2>"$work/err" </dev/null || got=$?
  "$scripts_dir/cups-rig.sh" stop "$empty_rig"
  [ "$got" = 1 ] || fail "list of a scheduler without queues exits with $got"
  [ "$(cat "$work/err")" = "tessarine: no printers" ] || fail "list of a scheduler without queues says: $(cat "$work/err")"
fi

got=0
printf 'not the password\n' | timeout 60 "${tool[@]}" logon tessarine-no-such-user --password-stdin \
  >/dev/null 2>"$work/err" || got=$?
[ "$got" = 1 ] || fail "a refused logon exits with $got"
grep -q 'logon of tessarine-no-such-user failed: ' "$work/err" || fail "no error text for a refused logon"
# A password that is not UTF-8 would be checked as other characters than those given: no logon
# is tried, and the message says why instead of calling the password wrong.
got=0
printf 'p\xe4ss\n' | timeout 60 "${tool[@]}" logon tessarine-no-such-user --password-stdin >/dev/null 2>"$work/err" || got=$?
[ "$got" = 1 ] && [ "$(cat "$work/err")" = "tessarine: the password is not UTF-8 text: no logon was tried" ] ||
  fail "a logon with a password that is not UTF-8 exits with $got: $(cat "$work/err")"

expect 0 unregister "$module"
expect 3 list
# Removing what is no longer registered fails at the type library, whose answer alone would
# not tell a user why: the message asks whether the module is registered.
expect 1 unregister "$module"
grep -qF "unregistering $module failed: " "$work/err" && grep -qF '; is the module registered?' "$work/err" ||
  fail "unregistering a module that is not registered says: $(cat "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "the command-line client: all checks passed"
