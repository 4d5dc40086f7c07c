#!/usr/bin/env bash
# The rig's own check: the queues are there with B the default, and a raw job sent with lp
# arrives at its emulated printer with exactly the bytes sent.
set -euo pipefail
# lpstat's lines are read below as the C locale words them (a German LANG says "Gerät für").
export LC_ALL=C
dir="$1"
lpstat -d | grep -q ': B$'
[ "$(lpstat -v | sed -n 's/^device for \([^:]*\):.*/\1/p' | tr '\n' ' ')" = "A B C " ]

sample="$(mktemp)"
trap 'rm -f "$sample"' EXIT
printf '^XA\x00\xff\r\n^XZ' >"$sample"
before=$(find "$dir/received/C" -name 'job-*.bin' | wc -l)
lp -d C -o raw "$sample" >/dev/null
for _ in $(seq 1 300); do
  [ "$(find "$dir/received/C" -name 'job-*.bin' | wc -l)" -gt "$before" ] && break
  sleep 0.1
done
job="$dir/received/C/job-$((before + 1)).bin"
[ -f "$job" ] || { echo "no job arrived at C" >&2; exit 1; }
cmp "$sample" "$job"

# --help tells how to use the rig, as a help does, on standard output and with exit code 0.
"$(dirname "$0")/../../scripts/cups-rig.sh" --help | grep -q 'cups-rig.sh start STATE_DIR \[NAME...\]' ||
  { echo "cups-rig.sh --help shows no usage" >&2; exit 1; }
