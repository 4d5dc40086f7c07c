#!/usr/bin/env bash
# The scripts a user runs answer --help with their help on standard output and exit code 0, and
# a wrong argument with a message on standard error and exit code 2, at once: neither starts
# the work (a build, an install, a run that would not end).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run CODE SCRIPT ARGUMENT...: the script exits with CODE within a few seconds; its output is in
# $work/out, its errors in $work/err. It runs from another folder, as a user may run it.
run() {
  local code=$1 script=$2
  shift 2
  local got=0
  (cd "$work" && timeout 20 "$root/$script" "$@") >"$work/out" 2>"$work/err" </dev/null || got=$?
  [ "$got" = "$code" ] || { fail "$script $* exits with $got, not $code: $(head -c 300 "$work/err")"; return 1; }
}

# SCRIPT|a line that its help shows
while IFS='|' read -r script shows; do
  for help in --help -h; do
    run 0 "$script" "$help" || continue
    grep -qF -- "$shows" "$work/out" || fail "$script $help shows: $(head -c 300 "$work/out")"
  done
done <<'TABLE'
scripts/cups-rig.sh|cups-rig.sh start STATE_DIR
scripts/demo.sh|scripts/demo.sh --wine
scripts/run-tests.sh|TESSARINE_PRESETS
scripts/install-deps.sh|Installs everything
scripts/fuzz.sh|scripts/fuzz.sh --runs N
bench/run.sh|bench/run.sh [REPETITIONS]
scripts/wine-run.sh|scripts/wine-run.sh PROGRAM
scripts/emulated_printer.py|emulated_printer.py RECEIVED_DIR PORTS_FILE NAME...
tests/scripts/wine_clients.sh|wine_clients.sh register DLL BITS
scripts/queue-kinds.sh|queue-kinds.sh start STATE_DIR SOCKET_DIR
tests/integration/dns-sd-printer.sh|dns-sd-printer.sh STATE_DIR NAME COMMAND
TABLE

# SCRIPT|its arguments (split at spaces)|what its message says
while IFS='|' read -r script arguments says; do
  # shellcheck disable=SC2086
  run 2 "$script" $arguments || continue
  grep -qF -- "$says" "$work/err" || fail "$script $arguments says: $(head -c 300 "$work/err")"
  [ ! -s "$work/out" ] || fail "$script $arguments writes to standard output: $(head -c 300 "$work/out")"
done <<'TABLE'
scripts/cups-rig.sh|frobnicate somewhere|usage:
scripts/demo.sh|--frob|usage:
scripts/demo.sh|--wine --frob|usage:
scripts/run-tests.sh|linux|TESSARINE_PRESETS=
scripts/install-deps.sh|--yes|takes no arguments
scripts/fuzz.sh|abc|not 'abc'
scripts/fuzz.sh|0|not '0'
scripts/fuzz.sh|--runs|--runs needs a count
scripts/fuzz.sh|--runs many|not 'many'
scripts/fuzz.sh|5 6|too many arguments
bench/run.sh|x|REPETITIONS
bench/run.sh|0|REPETITIONS
bench/run.sh|3 4|REPETITIONS
scripts/wine-run.sh||usage:
scripts/wine-run.sh|--gtest|usage:
scripts/emulated_printer.py|--frob|usage:
tests/scripts/wine_clients.sh||usage:
tests/scripts/wine_clients.sh|frobnicate|usage:
tests/scripts/wine_clients.sh|register Z:\\x.dll|usage:
tests/scripts/wine_clients.sh|register Z:\\x.dll 32|WINEPREFIX
scripts/queue-kinds.sh|start somewhere|usage:
tests/integration/dns-sd-printer.sh||usage:
tests/integration/dns-sd-printer.sh|somewhere OfficeLaser|usage:
TABLE

# A fuzz target that does not exist is named, with the ones that do.
got=0
(cd "$work" && TESSARINE_FUZZ_TARGETS="hex_decode no_such_target" timeout 20 "$root/scripts/fuzz.sh" 1) \
  >"$work/out" 2>"$work/err" </dev/null || got=$?
[ "$got" = 2 ] && grep -q "no fuzz target 'no_such_target'.*hex_decode" "$work/err" ||
  fail "fuzz.sh with an unknown target exits with $got: $(head -c 300 "$work/err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "the scripts' help and usage: all checks passed"
