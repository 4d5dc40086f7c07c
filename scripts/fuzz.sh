#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`) and fuzzes each of them, all at once, starting
# from the seed corpora in tests/fuzz/corpus/. Fails when any target finds a crash, a leak, a
# sanitizer report or a timeout; the input that did it is kept under the work folder.
#   scripts/fuzz.sh [SECONDS]        each target for SECONDS (default 20)
#   scripts/fuzz.sh --runs N         each target for N executions (the long run: 10000000)
#   TESSARINE_FUZZ_TARGETS="hex_decode cp1252"   only these targets
#   TESSARINE_FUZZ_WORK=DIR          where corpora grow and findings go (default: a new temp dir,
#                                    removed again after a run that found nothing)
# Exit codes: 0 every target clean, 1 a target failed (or the build did), 2 wrong usage,
# 130 interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "fuzz: $1 (usage: scripts/fuzz.sh [SECONDS] | --runs N; see --help)" >&2
  exit 2
}
# A count of seconds or runs: a whole number above 0 (libFuzzer takes anything else as 0, which
# for the time means no limit at all).
is_count() { [[ "$1" =~ ^[0-9]+$ ]] && [ "$((10#$1))" -gt 0 ]; }
case "${1:-}" in
  -h | --help)
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  --runs)
    [ $# -ge 2 ] || usage "--runs needs a count"
    is_count "$2" || usage "--runs takes a whole number above 0, not '$2'"
    [ $# -eq 2 ] || usage "too many arguments"
    limit=(-runs="$((10#$2))")
    ;;
  *)
    seconds=${1:-20}
    is_count "$seconds" || usage "SECONDS is a whole number above 0, not '$seconds'"
    [ $# -le 1 ] || usage "too many arguments"
    limit=(-max_total_time="$((10#$seconds))")
    ;;
esac

known=$(ls tests/fuzz/corpus)
targets=${TESSARINE_FUZZ_TARGETS:-$known}
for t in $targets; do
  grep -qx -- "$t" <<<"$known" || usage "no fuzz target '$t' (TESSARINE_FUZZ_TARGETS; there are: $(echo $known))"
done
# Only the fuzz programs (and what they link); `cmake --build --preset fuzz` builds the rest too.
echo "fuzz: building the targets (preset fuzz; the first build takes a few minutes)"
cmake --preset fuzz >/dev/null
build_targets=()
for t in $targets; do build_targets+=("fuzz_$t"); done
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)" --target "${build_targets[@]}" >/dev/null

own_work=0
if [ -z "${TESSARINE_FUZZ_WORK:-}" ]; then own_work=1; fi
work=${TESSARINE_FUZZ_WORK:-$(mktemp -d /tmp/tessarine-fuzz.XXXXXX)}
echo "fuzz: ${limit[*]}, work in $work"

pids=()
# An interrupt stops every target; a work folder of our own goes unless something was found.
interrupted() {
  trap '' INT TERM
  # The fuzz programs first (the children of each target's subshell), which then ends by itself.
  [ ${#pids[@]} -eq 0 ] || pkill -TERM -P "$(IFS=,; echo "${pids[*]}")" 2>/dev/null || true
  wait || true
  if [ "$own_work" = 1 ] && [ -z "$(find "$work" -path '*/findings/*' -type f 2>/dev/null | head -n 1)" ]; then
    rm -rf "$work"
    echo "fuzz: interrupted (nothing found; $work removed)" >&2
  else
    echo "fuzz: interrupted; the corpora and any findings are in $work" >&2
  fi
  exit 130
}
trap interrupted INT TERM
for t in $targets; do
  mkdir -p "$work/$t/corpus" "$work/$t/findings"
  cp -n tests/fuzz/corpus/"$t"/* "$work/$t/corpus/" 2>/dev/null || true
  # A run reads the seeds and grows its own copy of the corpus; the repository's stays as it is.
  ( build/fuzz/tests/fuzz/fuzz_"$t" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$work/$t/findings/" "$work/$t/corpus" \
      >"$work/$t/log" 2>&1; echo $? >"$work/$t/rc" ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

failed=()
printf '%-18s %14s %8s %s\n' target executions exec/s result
for t in $targets; do
  rc=$(cat "$work/$t/rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t/log" | tail -1)
  result=clean
  if [ "$rc" != 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$work/$t/log"; then
    result="FAILED (rc $rc, see $work/$t/log)"
    failed+=("$t")
  fi
  printf '%-18s %14s %8s %s\n' "$t" "${runs:-?}" "${speed:-?}" "$result"
done
if [ ${#failed[@]} -ne 0 ]; then
  for t in "${failed[@]}"; do grep -E -m5 -A12 'ERROR|runtime error' "$work/$t/log" >&2 || true; done
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
# A clean run of a work folder of our own leaves nothing behind; findings stay for a look.
if [ "$own_work" = 1 ]; then rm -rf "$work"; fi
echo "fuzz: all targets clean"
