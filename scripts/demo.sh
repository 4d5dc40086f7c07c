#!/usr/bin/env bash
# The main job on the embedded default, with no printer hardware: a private CUPS scheduler with
# emulated network printers A, B and C (B the default), the module registered, the printers
# listed with the default marked, a sample label printed to B, and the bytes that B received.
#
#   scripts/demo.sh          natively: the Linux module, driven by the tessarine command-line
#                            client through the object system and late-bound dispatch
#   scripts/demo.sh --wine   the same through the 32-bit Windows DLL under Wine: regsvr32, and
#                            cscript running the examples in examples/
#
# Everything it makes stays under build/: the rig, the registry store (native) or the Wine
# prefix (--wine), but for the scheduler's socket and spool, in folders of their own under /tmp.
# The rig (and the prefix's Wine server) is stopped, and those folders removed, on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=native
if [ $# -gt 1 ]; then
  echo "usage: $0 [--wine]" >&2
  exit 2
fi
case "${1:-}" in
  "") ;;
  --wine) mode=wine ;;
  -h | --help)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "usage: $0 [--wine]" >&2
    exit 2
    ;;
esac

step() { echo "==> $*"; }
jobs=$(nproc 2>/dev/null || echo 2)
label="$root/examples/sample-label.zpl"

if [ "$mode" = native ]; then
  preset=linux-release
else
  preset=mingw32
fi
build="$root/build/$preset"
rig="$build/demo-rig"
sockets=""  # the scheduler's socket's folder, under /tmp: its path stays short whatever the checkout's
prefix="$build/demo-wine-prefix"

cleanup() {
  local code=$?
  # A second interrupt while stopping would leave the rig's processes behind.
  trap '' INT TERM
  step "stopping the private CUPS scheduler and the emulated printers"
  "$root/scripts/cups-rig.sh" stop "$rig" || true
  [ -z "$sockets" ] || rmdir "$sockets" 2>/dev/null || true
  if [ "$mode" = wine ] && [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" timeout 60 wineserver -k 2>/dev/null || true
  fi
  if [ "$code" = 130 ]; then
    echo "demo interrupted" >&2
  elif [ "$code" -ne 0 ]; then
    echo "demo FAILED (exit code $code)" >&2
  fi
  exit "$code"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "building the module and its client ($preset)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" --target tessarine_module tessarine >/dev/null

step "starting the private CUPS scheduler with emulated printers A, B and C (B the default)"
sockets=$(mktemp -d /tmp/tessarine-demo.XXXXXX)
rig_setting=$("$root/scripts/cups-rig.sh" start "$rig" --socket "$sockets/cups.sock")
export "${rig_setting?}"
echo "    CUPS_SERVER=$CUPS_SERVER"
jobs_before=$(find "$rig/received/B" -name 'job-*.bin' 2>/dev/null | wc -l)
expected_job="$rig/received/B/job-$((jobs_before + 1)).bin"

if [ "$mode" = native ]; then
  tessarine="$build/bin/tessarine"
  module="$build/bin/libtessarine.so"
  # A registry store of the demo's own; the system's store stays as it is.
  export TESSARINE_REGISTRY="$build/demo-registry.db"
  rm -f "$TESSARINE_REGISTRY"

  step "registering $module (registry store $TESSARINE_REGISTRY)"
  "$tessarine" register "$module"

  step "the printers, as the Printers object lists them ('*' marks the default)"
  "$tessarine" list

  step "printing examples/sample-label.zpl to B"
  "$tessarine" print B "$label"
else
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # print-file.js reads the label as text in the ANSI code page, which Wine takes from the Unix
  # locale: the C locale gives code page 1252.
  export LC_ALL=C.UTF-8
  windows_path() { printf 'Z:%s' "${1//\//\\}"; }
  dll=$(windows_path "$build/bin/Tessarine.dll")
  tools='C:\windows\syswow64'
  # The 32-bit tools of the prefix; every run has a time limit.
  wine32() { timeout 180 wine "$tools\\$1" "${@:2}" </dev/null | tr -d '\r'; }

  if [ ! -f "$prefix/system.reg" ]; then
    step "making a Wine prefix of the demo's own in $prefix (the first time takes a while)"
  else
    step "starting Wine in $prefix"
  fi
  if ! timeout 300 "$root/scripts/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1; then
    echo "Wine does not start in $prefix; remove that directory to have it made again" >&2
    exit 1
  fi

  step "registering $dll with regsvr32"
  wine32 regsvr32.exe /s "$dll"
  wine32 reg.exe query 'HKCR\Tessarine.Printers' /s

  step "the printers, as examples/list-printers.js lists them through cscript ('*' marks the default)"
  wine32 cscript.exe //nologo "$(windows_path "$root/examples/list-printers.js")"

  step "printing examples/sample-label.zpl to B with examples/print-file.js (read with TextStream)"
  wine32 cscript.exe //nologo "$(windows_path "$root/examples/print-file.js")" B "$(windows_path "$label")"
fi

step "the bytes that the emulated printer B received ($expected_job)"
for _ in $(seq 1 300); do
  [ -f "$expected_job" ] && cmp -s "$label" "$expected_job" && break
  sleep 0.1
done
if [ ! -f "$expected_job" ]; then
  echo "B received no job" >&2
  exit 1
fi
xxd "$expected_job" | head -n 12
if cmp -s "$label" "$expected_job"; then
  echo "    B received examples/sample-label.zpl byte for byte ($(wc -c <"$expected_job") bytes)"
else
  echo "B received other bytes than examples/sample-label.zpl" >&2
  exit 1
fi
