#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator that the mingw presets give CTest.
# The prefix is made once (under a lock, so parallel tests do not race to make it) and a
# wineserver that waits a minute after its last program keeps later starts fast, and leaves
# nothing running once the programs are done.
#   WINEPREFIX       the prefix to use (default: ${XDG_CACHE_HOME:-~/.cache}/tessarine/wine)
#   WINEDEBUG        Wine's traces (default: all off)
#   scripts/wine-run.sh PROGRAM [ARGUMENT...]   exits with PROGRAM's exit code (Wine's own
#                                               when it cannot start PROGRAM)
#   scripts/wine-run.sh --gtest PROGRAM [ARGUMENT...]   the same for a Google Test program,
#       which fails (3) when it ends with 0 without its report: Wine ends a program whose stack
#       ran out with 0, and the tests after that one never ran
set -euo pipefail
case "${1:-}" in
  -h | --help)
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  "")
    echo "wine-run: usage: $0 PROGRAM [ARGUMENT...] (see --help)" >&2
    exit 2
    ;;
esac
gtest=0
if [ "$1" = --gtest ]; then
  gtest=1
  shift
  if [ $# = 0 ]; then
    echo "wine-run: usage: $0 --gtest PROGRAM [ARGUMENT...] (see --help)" >&2
    exit 2
  fi
fi
export WINEDEBUG="${WINEDEBUG:--all}"
if [ -z "${WINEPREFIX:-}" ] && [ -z "${XDG_CACHE_HOME:-}" ] && [ -z "${HOME:-}" ]; then
  # No HOME (a service's or a CI job's environment): the account's own home folder.
  HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
  if [ -z "$HOME" ]; then
    echo "wine-run: no HOME, and the account has no home folder: set WINEPREFIX" >&2
    exit 2
  fi
  export HOME
fi
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/tessarine/wine}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 9>&- || true
    wineserver -w 9>&- || true
  fi
  # A second persistent server for the same prefix finds the first one and leaves at once.
  wineserver -p60 >/dev/null 2>&1 9>&- || true
  # Wine's own services (services.exe, winedevice.exe, ...) start with the first program and
  # outlive it; start them here with no terminal or pipe of ours, or a caller that reads our
  # output (CTest) would wait for them to close it.
  # When they already run, this costs a fraction of a second.
  wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
) 9>"$WINEPREFIX.lock"
if [ "$gtest" = 0 ]; then
  exec wine "$@"
fi
# Google Test writes its report once the last test has run.
report=$(mktemp "${TMPDIR:-/tmp}/wine-run-gtest.XXXXXX")
trap 'rm -f "$report"' EXIT
status=0
GTEST_OUTPUT="xml:Z:${report//\//\\}" wine "$@" || status=$?
if [ "$status" = 0 ] && [ ! -s "$report" ]; then
  echo "wine-run: $(basename "$1") ended with 0 but wrote no test report: it stopped before its last test (Wine ends a program whose stack runs out with 0)" >&2
  exit 3
fi
exit "$status"
