#!/usr/bin/env bash
# Registers the real DLL with Wine's regsvr32 in a prefix of its own, reads back every entry
# with reg query, and unregisters it again.
#   registration_wine.sh DLL-PATH-AS-WINE-SEES-IT 32|64
# WINEPREFIX names the private prefix (made on first use).
set -euo pipefail
dll=$1
bits=$2
export WINEDEBUG=-all
: "${WINEPREFIX:?a private prefix}"
export WINEPREFIX
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 120 wineboot -i >/dev/null 2>&1 || true
  timeout 60 wineserver -w || true
fi
if [ "$bits" = 64 ]; then
  run=(/usr/lib/wine/wine64)
  tools='C:\windows\system32'
else
  run=(wine)
  tools='C:\windows\syswow64'
fi
regsvr32() { timeout 120 "${run[@]}" "$tools\\regsvr32.exe" /s "$@"; }
reg() { timeout 60 "${run[@]}" "$tools\\reg.exe" "$@" 2>/dev/null | tr -d '\r'; }
has_key() { timeout 60 "${run[@]}" "$tools\\reg.exe" query "$1" >/dev/null 2>&1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# expect_value KEY NAME|"" TEXT: the value reads exactly TEXT.
expect_value() {
  local key=$1 name=$2 text=$3 out
  if [ -z "$name" ]; then out=$(reg query "$key" /ve); else out=$(reg query "$key" /v "$name"); fi
  local label=${name:-(Default)}
  if ! grep -qxF "    $label    REG_SZ    $text" <<<"$out"; then
    fail "$key [$label] is not '$text': $out"
  fi
}
expect_key() { has_key "$1" || fail "$1 is missing"; }
expect_no_key() { ! has_key "$1" || fail "$1 is still there"; }

appid='{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}'
printers='HKCR\CLSID\{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}'
security='HKCR\CLSID\{B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}'

# Stale entries from an older registration: the one under the class key must go, the one
# under the ProgID stays.
reg add "$printers\\Stale" /f >/dev/null
reg add 'HKCR\Tessarine.Printers\Kept' /f >/dev/null

regsvr32 "$dll" || fail "regsvr32 failed"
regsvr32 "$dll" || fail "the second regsvr32 failed"

expect_value 'HKCR\Tessarine.Printers.1' "" 'Printers Object'
expect_value 'HKCR\Tessarine.Printers.1\CLSID' "" '{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}'
expect_value 'HKCR\Tessarine.Printers' "" 'Printers Object'
expect_value 'HKCR\Tessarine.Printers\CurVer' "" 'Tessarine.Printers.1'
expect_value 'HKCR\Tessarine.Security\CurVer' "" 'Tessarine.Security.1'
expect_value "$printers" "" 'Printers Object'
expect_value "$printers" AppID "$appid"
expect_value "$printers\\InprocServer32" "" "$dll"
expect_value "$printers\\InprocServer32" ThreadingModel apartment
expect_value "$printers\\ProgID" "" 'Tessarine.Printers.1'
expect_value "$printers\\VersionIndependentProgID" "" 'Tessarine.Printers'
expect_value "$printers\\TypeLib" "" "$appid"
expect_key "$printers\\Programmable"
expect_value "$security" "" 'Security Object'
expect_value "$security\\InprocServer32" ThreadingModel neutral
expect_value "HKCR\\AppID\\$appid" "" Tessarine
expect_value 'HKCR\AppID\Tessarine.DLL' AppID "$appid"
win=win32
[ "$bits" = 64 ] && win=win64
expect_value "HKCR\\TypeLib\\$appid\\1.0\\409\\$win" "" "$dll"
expect_no_key "$printers\\Stale"
expect_key 'HKCR\Tessarine.Printers\Kept'

regsvr32 /u "$dll" || fail "regsvr32 /u failed"
for key in "$printers" "$security" 'HKCR\Tessarine.Printers.1' 'HKCR\Tessarine.Security' \
  'HKCR\Tessarine.Security.1' "HKCR\\AppID\\$appid" 'HKCR\AppID\Tessarine.DLL' "HKCR\\TypeLib\\$appid"; do
  expect_no_key "$key"
done
expect_key 'HKCR\CLSID'
expect_key 'HKCR\AppID'
# A ProgID key that holds a stranger's subkey goes with everything beneath it.
expect_no_key 'HKCR\Tessarine.Printers'

# The module copied to a path of 259 characters, the longest that the registration takes, and
# to one of 260, which it refuses before it writes anything.
if [[ "$dll" == [Zz]:\\* ]]; then
  source_file=${dll#[Zz]:}
  source_file=${source_file//\\//}
  for length in 259 260; do
    # C:\long\ + folders of x + \Tessarine.dll
    rest=$((length - 8 - 14))
    folder=''
    while [ "$rest" -gt 0 ]; do
      part=$((rest > 120 ? 120 : rest))
      [ $((rest - part)) -eq 1 ] && part=$((part - 2))
      folder+=$(printf '%*s' "$part" '' | tr ' ' x)
      rest=$((rest - part))
      if [ "$rest" -gt 0 ]; then folder+='\'; rest=$((rest - 1)); fi
    done
    long="C:\\long\\$folder\\Tessarine.dll"
    [ "${#long}" -eq "$length" ] || fail "the long path has ${#long} characters, not $length"
    long_file="$WINEPREFIX/drive_c/long/${folder//\\//}/Tessarine.dll"
    mkdir -p "$(dirname "$long_file")"
    cp "$source_file" "$long_file"
    if [ "$length" -eq 259 ]; then
      regsvr32 "$long" || fail "regsvr32 of a path of 259 characters failed"
      expect_value "$printers\\InprocServer32" "" "$long"
      expect_value "HKCR\\TypeLib\\$appid\\1.0\\409\\$win" "" "$long"
      regsvr32 /u "$long" || fail "regsvr32 /u of a path of 259 characters failed"
    elif regsvr32 "$long"; then
      fail "regsvr32 of a path of $length characters succeeded"
    fi
    for key in "$printers" "$security" 'HKCR\Tessarine.Printers' "HKCR\\AppID\\$appid" "HKCR\\TypeLib\\$appid"; do
      expect_no_key "$key"
    done
    rm -rf "$WINEPREFIX/drive_c/long"
  done
fi

# Unregistering what is not registered skips every absent key and goes on to the type
# library, whose own answer (Wine: the library is not registered) is the result.
regsvr32 /u "$dll" || true
expect_key 'HKCR\CLSID'
expect_key 'HKCR\AppID'

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "registration under Wine ($bits-bit): all checks passed"
