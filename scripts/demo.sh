#!/usr/bin/env bash
# The main job on the embedded default: builds the component and shows it at work on emulated
# printers. (Grows with the component; today it builds and runs the fast suite.)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
ctest --preset linux-release
