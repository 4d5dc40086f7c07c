#!/usr/bin/env bash
# Builds every preset and runs every suite: the Linux build with ASan + UBSan, the Linux
# release build, the ThreadSanitizer build, the 32-bit and 64-bit Windows builds under Wine,
# then a short run of every fuzz target (scripts/fuzz.sh).
#   TESSARINE_PRESETS        the presets to run (default: all of them)
#   TESSARINE_FUZZ_SECONDS   how long each fuzz target runs (default 20; 0: no fuzzing)
# It takes no arguments. Exit codes: 0 every suite passed, 1 a build or a suite failed,
# 2 wrong usage.
set -euo pipefail
case "${1:-}" in
  "") ;;
  -h | --help)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "run-tests: it takes no arguments, not '$1' (some presets only: TESSARINE_PRESETS=\"linux mingw32\" $0; see --help)" >&2
    exit 2
    ;;
esac
cd "$(dirname "$0")/.."

presets=${TESSARINE_PRESETS:-"linux linux-release linux-tsan mingw32 mingw64"}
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

# The fuzz targets, briefly (TESSARINE_FUZZ_SECONDS each, all at once; 0 skips them).
fuzz_seconds=${TESSARINE_FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" != 0 ]; then
  echo "==> fuzz: each target for ${fuzz_seconds} s"
  if ! ./scripts/fuzz.sh "$fuzz_seconds"; then
    failed+=(fuzz)
  fi
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED presets: ${failed[*]}" >&2
  exit 1
fi
echo "All suites passed: $presets"
