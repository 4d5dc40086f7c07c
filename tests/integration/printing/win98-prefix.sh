#!/usr/bin/env bash
# Makes a private Wine prefix in which the program EXE_NAME runs with the Windows 98 version
# (the narrow platform family), so the shared prefix of the other tests stays as it is.
#   win98-prefix.sh PREFIX EXE_NAME         make it
#   win98-prefix.sh --stop PREFIX           stop its wineserver
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${1:-}" = --stop ]; then
  [ -d "$2" ] || exit 0
  WINEPREFIX="$2" timeout 30 wineserver -k 2>/dev/null || true
  exit 0
fi
prefix="$1"
exe="$2"
export WINEPREFIX="$prefix"
timeout 180 "$here/../../../scripts/wine-run.sh" reg add "HKCU\\Software\\Wine\\AppDefaults\\$exe" \
  /v Version /d win98 /f >/dev/null
