#!/usr/bin/env bash
# Builds every preset and runs every suite: the Linux build with ASan + UBSan, the Linux
# release build, and the 32-bit and 64-bit Windows builds under Wine.
#   TESSARINE_PRESETS   the presets to run (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=${TESSARINE_PRESETS:-"linux linux-release mingw32 mingw64"}
jobs=$(nproc 2>/dev/null || echo 2)
failed=()
for preset in $presets; do
  echo "==> $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "==> $preset: tests"
  if ! ctest --preset "$preset" -j "$jobs"; then
    failed+=("$preset")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED presets: ${failed[*]}" >&2
  exit 1
fi
echo "All suites passed: $presets"
