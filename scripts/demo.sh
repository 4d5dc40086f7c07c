#!/usr/bin/env bash
# The main job on the embedded default: builds the component and shows it at work on emulated
# printers: a private CUPS scheduler with emulated network printers A, B and C (B the default),
# listed through the Printers object with the default marked. The rig is stopped on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "==> building (linux-release)"
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

rig="$PWD/build/linux-release/demo-rig"
trap 'scripts/cups-rig.sh stop "$rig"' EXIT
echo "==> starting the private CUPS scheduler and the emulated printers"
export "$(scripts/cups-rig.sh start "$rig")"
echo "    CUPS_SERVER=$CUPS_SERVER"

echo "==> the printers, as GetList(1) gives them"
build/linux-release/tests/integration/tessarine_list_printers
