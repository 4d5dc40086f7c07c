#!/usr/bin/env bash
# A private Wine prefix for tests that change Wine's registry.
#   wine_prefix.sh create PREFIX [EXE_NAME...]   make the prefix; each EXE_NAME runs as Windows 98
#   wine_prefix.sh stop PREFIX                   stop the prefix's wineserver
# The Windows 98 version is Wine's per-program setting (AppDefaults\EXE_NAME\Version).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
command="$1"
export WINEPREFIX="$2"
shift 2
export WINEDEBUG=-all
case "$command" in
  create)
    # The wine-run wrapper makes the prefix under its lock and starts a persistent server.
    "$here/../../scripts/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1
    for exe in "$@"; do
      timeout 120 wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$exe" /v Version /d win98 /f \
        </dev/null >/dev/null 2>&1
    done
    ;;
  stop)
    [ -d "$WINEPREFIX" ] || exit 0
    timeout 60 wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 create|stop PREFIX [EXE_NAME...]" >&2
    exit 2
    ;;
esac
