#!/usr/bin/env bash
# Script clients of the Windows DLL under Wine, in a prefix of their own (WINEPREFIX):
#   wine_clients.sh prefix                       make the prefix and start its server
#   wine_clients.sh stop                         stop the prefix's server
#   wine_clients.sh register DLL BITS [SOURCE]   regsvr32, then every entry read back with reg query;
#                                                with SOURCE, the module file SOURCE is first copied
#                                                to DLL (a C:\ path in the prefix), as an installer does
#   wine_clients.sh run SCRIPT BITS RIG-DIR      a cscript client (.js or .vbs) printing to the rig;
#                                                the emulated printers must receive the exact bytes
#   wine_clients.sh regfree SCRIPT BITS RIG-DIR MODULE
#                                                as run, with no registration: the module file MODULE
#                                                and a manifest that names its classes and type library
#                                                beside a copy of cscript.exe (registration-free use)
#   wine_clients.sh examples DIR BITS RIG-DIR    the cscript examples in DIR and the script of its
#                                                page, printing to the rig
#   wine_clients.sh unregister DLL BITS [DIR]    regsvr32 /u, then exactly the removed entries gone;
#                                                the examples in DIR then say that they cannot start
#   wine_clients.sh names BITS RIG-DIR TOOL      printers whose names are in the user's language
#                                                (the rig's, with the names of printer_names.js):
#                                                the cscript clients printer_names.js and .vbs and
#                                                the client program TOOL (tessarine.exe) list them
#                                                and print to each
# DLL is the module's path as Wine sees it (Z:\... or C:\...), BITS 32 or 64: the tools of that side.
set -euo pipefail
usage() {
  echo "usage: $0 prefix|stop|register DLL BITS [SOURCE]|unregister DLL BITS [DIR]|run SCRIPT BITS RIG-DIR|regfree SCRIPT BITS RIG-DIR MODULE|examples DIR BITS RIG-DIR|names BITS RIG-DIR TOOL (see --help)" >&2
  exit 2
}
case "${1:-}" in
  -h | --help)
    sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  "") usage ;;
esac
command=$1
shift
case "$command" in
  prefix | stop) [ $# -eq 0 ] || usage ;;
  register) [ $# -eq 2 ] || [ $# -eq 3 ] || usage ;;
  unregister) [ $# -eq 2 ] || [ $# -eq 3 ] || usage ;;
  run | examples) [ $# -eq 3 ] || usage ;;
  regfree) [ $# -eq 4 ] || usage ;;
  names) [ $# -eq 3 ] || usage ;;
  *) usage ;;
esac
here="$(cd "$(dirname "$0")" && pwd)"
export WINEDEBUG=-all
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine_clients: WINEPREFIX must name a Wine prefix of its own (see --help)" >&2
  exit 2
fi
export WINEPREFIX
# The script clients read text in the ANSI code page, which Wine takes from the Unix locale: the
# C locale gives Wine's default, English (United States) with code page 1252.
export LC_ALL=C.UTF-8

case "$command" in
  prefix)
    exec "$here/../integration/wine_prefix.sh" create "$WINEPREFIX"
    ;;
  stop)
    exec "$here/../integration/wine_prefix.sh" stop "$WINEPREFIX"
    ;;
esac

bits_of() {
  case "$1" in
    32) run=(wine) tools='C:\windows\syswow64' win=win32 architecture=x86 ;;
    64) run=(/usr/lib/wine/wine64) tools='C:\windows\system32' win=win64 architecture=amd64 ;;
    *) echo "BITS must be 32 or 64, not '$1'" >&2; exit 2 ;;
  esac
  script_host="$tools\\cscript.exe"
}

failures=0
declare -A before
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed" >&2
    exit 1
  fi
  echo "$1: all checks passed"
}
# A 64-bit host that finds no registration may start a surrogate and hang: every run has a limit.
regsvr32() { timeout 120 "${run[@]}" "$tools\\regsvr32.exe" /s "$@" </dev/null; }
reg_query() { timeout 60 "${run[@]}" "$tools\\reg.exe" query "$@" 2>/dev/null </dev/null | tr -d '\r'; }
has_key() { timeout 60 "${run[@]}" "$tools\\reg.exe" query "$1" >/dev/null 2>&1 </dev/null; }
# expect_value KEY NAME|"" TEXT: the value (the default value for "") is the string TEXT.
expect_value() {
  local key=$1 name=$2 text=$3 out label
  if [ -z "$name" ]; then out=$(reg_query "$key" /ve || true); else out=$(reg_query "$key" /v "$name" || true); fi
  label=${name:-(Default)}
  grep -qxF "    $label    REG_SZ    $text" <<<"$out" || fail "$key [$label] is not '$text': $out"
}
expect_key() { has_key "$1" || fail "$1 is missing"; }
# A Linux path as Wine's programs see it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# The Linux path of a C:\ path in the prefix.
prefix_path() {
  local rest=${1#[Cc]:\\}
  printf '%s/drive_c/%s' "$WINEPREFIX" "${rest//\\//}"
}
# expect_default KEY TEXT: the default value of KEY is the string TEXT, read from reg export, whose
# file is UTF-16: reg query writes in the console's code page, which lacks most letters of a path.
expect_default() {
  local export_file
  export_file=$(mktemp --suffix=.reg)
  timeout 60 "${run[@]}" "$tools\\reg.exe" export "$1" "$(windows_path "$export_file")" /y \
    </dev/null >/dev/null 2>&1 || true
  local got
  got=$(iconv -f UTF-16 -t UTF-8 "$export_file" 2>/dev/null | tr -d '\r' | grep -m1 '^@=' | sed 's/^@="//; s/"$//; s/\\\\/\\/g')
  rm -f "$export_file"
  [ "$got" = "$2" ] || fail "$1 [(Default)] is not '$2': '$got'"
}
expect_no_key() { ! has_key "$1" || fail "$1 is still there"; }

appid='{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}'
printers_clsid='{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}'
security_clsid='{B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}'
printers_interface='{7C4E19A2-5B83-4F06-9D2A-E1B6074C83F5}'
security_interface='{E09A5C3B-71F2-4B84-8C6E-2D53F9A0B714}'

# check_class NAME CLSID FRIENDLY-NAME THREADING-MODEL DLL: both ProgIDs and the class key.
check_class() {
  local name=$1 clsid=$2 friendly=$3 model=$4 dll=$5 key="HKCR\\CLSID\\$2"
  expect_value "HKCR\\Tessarine.$name.1" "" "$friendly"
  expect_value "HKCR\\Tessarine.$name.1\\CLSID" "" "$clsid"
  expect_value "HKCR\\Tessarine.$name" "" "$friendly"
  expect_value "HKCR\\Tessarine.$name\\CLSID" "" "$clsid"
  expect_value "HKCR\\Tessarine.$name\\CurVer" "" "Tessarine.$name.1"
  expect_value "$key" "" "$friendly"
  expect_value "$key" AppID "$appid"
  expect_value "$key\\ProgID" "" "Tessarine.$name.1"
  expect_value "$key\\VersionIndependentProgID" "" "Tessarine.$name"
  expect_key "$key\\Programmable"
  expect_default "$key\\InprocServer32" "$dll"
  expect_value "$key\\InprocServer32" ThreadingModel "$model"
  expect_value "$key\\TypeLib" "" "$appid"
}

jobs_of() { find "$rig/received/$1" -name 'job-*.bin' 2>/dev/null | wc -l; }
# received PRINTER N EXPECTED-FILE: job N of PRINTER arrives (within 30 s) and holds exactly the
# bytes of EXPECTED-FILE.
received() {
  local file="$rig/received/$1/job-$2.bin"
  for _ in $(seq 1 300); do
    [ -f "$file" ] && cmp -s "$3" "$file" && return 0
    sleep 0.1
  done
  if [ -f "$file" ]; then
    fail "$1 received other bytes than $(basename "$3"): $(od -An -c "$file" | head -5)"
  else
    fail "$1 received no job $2"
  fi
}
# cscript SCRIPT ARG...: runs a script with the script host of the chosen side; its output,
# without carriage returns, is in $work/out.
cscript() {
  local script=$1 code=0
  shift
  timeout 180 "${run[@]}" "$script_host" //nologo "$(windows_path "$script")" "$@" \
    </dev/null >"$work/out" 2>&1 || code=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
  mv "$work/out.txt" "$work/out"
  cat "$work/out"
  return "$code"
}

case "$command" in
  register)
    dll=$1
    bits_of "$2"
    if [ -n "${3:-}" ]; then
      mkdir -p "$(dirname "$(prefix_path "$dll")")"
      cp "$3" "$(prefix_path "$dll")"
    fi
    regsvr32 "$dll" || fail "regsvr32 $dll failed"
    check_class Printers "$printers_clsid" 'Printers Object' apartment "$dll"
    check_class Security "$security_clsid" 'Security Object' neutral "$dll"
    expect_value "HKCR\\AppID\\$appid" "" Tessarine
    expect_value 'HKCR\AppID\Tessarine.DLL' AppID "$appid"
    # The type library: registered for its version 1.0 and locale 0x409, with the module's path.
    expect_default "HKCR\\TypeLib\\$appid\\1.0\\409\\$win" "$dll"
    expect_default "HKCR\\TypeLib\\$appid\\1.0\\HELPDIR" "${dll%\\*}\\"
    expect_key "HKCR\\Interface\\$printers_interface"
    expect_key "HKCR\\Interface\\$security_interface"
    finish "registration ($2-bit)"
    ;;

  unregister)
    dll=$1
    bits_of "$2"
    regsvr32 /u "$dll" || fail "regsvr32 /u $dll failed"
    for key in "HKCR\\CLSID\\$printers_clsid" "HKCR\\CLSID\\$security_clsid" \
      'HKCR\Tessarine.Printers' 'HKCR\Tessarine.Printers.1' \
      'HKCR\Tessarine.Security' 'HKCR\Tessarine.Security.1' \
      "HKCR\\AppID\\$appid" 'HKCR\AppID\Tessarine.DLL' "HKCR\\TypeLib\\$appid" \
      "HKCR\\Interface\\$printers_interface" "HKCR\\Interface\\$security_interface"; do
      expect_no_key "$key"
    done
    expect_key 'HKCR\CLSID'
    expect_key 'HKCR\AppID'
    # Wine's script host drops a script error silently and exits with 0: an example whose object
    # cannot be created must say so itself.
    if [ -n "${3:-}" ]; then
      work=$(mktemp -d)
      trap 'rm -rf "$work"' EXIT
      for example in list-printers.js print-hex-label.vbs print-file.js; do
        # The label's path is one argument, also where the checkout's path has a space.
        arguments=()
        [ "$example" != print-file.js ] || arguments=(A "$(windows_path "$3/sample-label.zpl")")
        code=0
        cscript "$3/$example" ${arguments[@]+"${arguments[@]}"} >/dev/null || code=$?
        [ "$code" = 3 ] || fail "$example without the registration exited with $code"
        grep -q '^Cannot create Tessarine.Printers (.*): register Tessarine.dll' "$work/out" ||
          fail "$example without the registration says: $(cat "$work/out")"
      done
    fi
    finish "removal ($2-bit)"
    ;;

  run | regfree)
    script=$1
    bits_of "$2"
    rig=$3
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    if [ "$command" = regfree ]; then
      for key in 'HKCR\Tessarine.Printers' "HKCR\\CLSID\\$printers_clsid" "HKCR\\TypeLib\\$appid"; do
        expect_no_key "$key"
      done
      # The program's folder: the module, and the script host with its manifest, which gives the
      # classes (by both ProgIDs) and the type library to the activation context of the process.
      app='C:\Program Files\Tessarine App'
      mkdir -p "$(prefix_path "$app")"
      cp "$4" "$(prefix_path "$app\\Tessarine.dll")"
      cp "$(prefix_path "$tools\\cscript.exe")" "$(prefix_path "$app\\cscript.exe")"
      library="tlbid=\"$appid\""
      cat >"$(prefix_path "$app\\cscript.exe.manifest")" <<MANIFEST
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Tessarine.ScriptHost" version="1.0.0.0" processorArchitecture="$architecture"/>
  <file name="Tessarine.dll">
    <comClass clsid="$printers_clsid" threadingModel="Apartment" progid="Tessarine.Printers.1" $library>
      <progid>Tessarine.Printers</progid>
    </comClass>
    <comClass clsid="$security_clsid" threadingModel="Neutral" progid="Tessarine.Security.1" $library>
      <progid>Tessarine.Security</progid>
    </comClass>
    <typelib $library version="1.0" helpdir=""/>
  </file>
</assembly>
MANIFEST
      script_host="$app\\cscript.exe"
    fi
    # The sample text file: every byte from 0x00 to 0xFF (those from 0x80 up are the ones that the
    # ANSI code page, 1252, turns into other characters), and a line end.
    for byte in $(seq 0 255); do printf "\\$(printf %03o "$byte")"; done >"$work/sample.bin"
    printf '\r\n' >>"$work/sample.bin"
    sample_hex=$(od -An -v -tx1 "$work/sample.bin" | tr -d ' \n' | tr a-f A-F)
    # A small ZPL label with a NUL and bytes above 0x7F in its field data.
    printf '^XA\r\n^FO50,50^A0N,40,40^FDTessarine \xe9\x80\x00\xff^FS\r\n^XZ\r\n' >"$work/label.bin"
    label_hex=$(od -An -v -tx1 "$work/label.bin" | tr -d ' \n')

    a_before=$(jobs_of A)
    c_before=$(jobs_of C)
    code=0
    cscript "$script" "$(windows_path "$work/sample.bin")" "$sample_hex" "$label_hex" || code=$?
    [ "$code" = 0 ] || fail "$(basename "$script") exited with $code"
    # Wine's script host drops a script error silently and exits with 0: the script must have
    # come to its end.
    grep -q ' client: all checks passed$' "$work/out" || fail "$(basename "$script") did not run to its end"
    received A $((a_before + 1)) "$work/label.bin"
    received C $((c_before + 1)) "$work/sample.bin"
    # The failing sends made no job.
    sleep 1
    [ "$(jobs_of A)" = $((a_before + 1)) ] || fail "A received $(($(jobs_of A) - a_before)) jobs, not 1"
    [ "$(jobs_of C)" = $((c_before + 1)) ] || fail "C received $(($(jobs_of C) - c_before)) jobs, not 1"
    finish "$(basename "$script") ($2-bit${app:+, registration-free})"
    ;;

  examples)
    examples=$1
    bits_of "$2"
    rig=$3
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    label="$examples/sample-label.zpl"
    cscript "$examples/list-printers.js" || fail "list-printers.js failed"
    [ "$(cat "$work/out")" = "$(printf '  A\n* B\n  C')" ] || fail "list-printers.js shows: $(cat "$work/out")"
    for printer in A B C; do before[$printer]=$(jobs_of $printer); done
    # The label held as hex is sample-label.zpl; without a printer it goes to the default, B.
    cscript "$examples/print-hex-label.vbs" A || fail "print-hex-label.vbs A failed"
    received A $((before[A] + 1)) "$label"
    cscript "$examples/print-hex-label.vbs" || fail "print-hex-label.vbs failed"
    received B $((before[B] + 1)) "$label"
    cscript "$examples/print-file.js" C "$(windows_path "$label")" || fail "print-file.js failed"
    received C $((before[C] + 1)) "$label"
    code=0
    cscript "$examples/print-file.js" NoSuchPrinter "$(windows_path "$label")" || code=$?
    [ "$code" = 1 ] || fail "print-file.js to a missing printer exited with $code"
    grep -q '^Printing .* to NoSuchPrinter failed: .' "$work/out" || fail "print-file.js shows no error text"
    code=0
    cscript "$examples/print-file.js" C "$(windows_path "$work/missing.zpl")" >/dev/null || code=$?
    [ "$code" = 1 ] || fail "print-file.js of a missing file exited with $code"
    grep -q '^Cannot read .*missing.zpl' "$work/out" || fail "print-file.js of a missing file says: $(cat "$work/out")"
    [ "$(jobs_of C)" = $((before[C] + 1)) ] || fail "print-file.js of a missing file made a job"
    # An empty file has nothing to print: the script says so rather than showing the text of
    # whatever code the thread last left.
    : >"$work/empty.zpl"
    code=0
    cscript "$examples/print-file.js" C "$(windows_path "$work/empty.zpl")" >/dev/null || code=$?
    [ "$code" = 1 ] || fail "print-file.js of an empty file exited with $code"
    grep -q '^.*empty.zpl is empty: nothing to print\.$' "$work/out" ||
      fail "print-file.js of an empty file says: $(cat "$work/out")"
    [ "$(jobs_of C)" = $((before[C] + 1)) ] || fail "print-file.js of an empty file made a job"
    # A printer name with a space, given without quotes, arrives as two arguments: the label
    # must not go to a printer named by the first word.
    code=0
    cscript "$examples/print-hex-label.vbs" A Printer >/dev/null || code=$?
    [ "$code" = 2 ] || fail "print-hex-label.vbs with two arguments exited with $code"
    grep -qxF 'usage: cscript //nologo print-hex-label.vbs [PRINTER]' "$work/out" ||
      fail "print-hex-label.vbs with two arguments says: $(cat "$work/out")"
    sleep 1
    [ "$(jobs_of A)" = $((before[A] + 1)) ] || fail "print-hex-label.vbs with two arguments made a job"
    # A scheduler that cannot be reached: Wine's spooler then knows no printers and fails at
    # nothing, so the saved code is 0, whose text ("Success.") is no reason to show.
    code=0
    CUPS_SERVER="$(dirname "$CUPS_SERVER")/no-scheduler.sock" cscript "$examples/list-printers.js" >/dev/null || code=$?
    [ "$code" = 1 ] || fail "list-printers.js without printers exited with $code"
    [ "$(cat "$work/out")" = 'No printers.' ] || fail "list-printers.js without printers says: $(cat "$work/out")"
    # With the scheduler back, Wine's spooler knows the rig's printers again.
    cscript "$examples/list-printers.js" >/dev/null || fail "list-printers.js failed after the scheduler came back"
    [ "$(cat "$work/out")" = "$(printf '  A\n* B\n  C')" ] ||
      fail "list-printers.js after the scheduler came back shows: $(cat "$work/out")"
    # The page, label.html: its script, run by the script host with a stand-in for its elements
    # (label_page.js), lists the rig's printers with the default one chosen, prints its label
    # there, shows the label as hexadecimal text and refuses an empty one; with no printers it
    # says so and asks for a printer before it prints.
    page="$examples/label.html"
    sed -n '/<script type="text\/javascript">/,/<\/script>/p' "$page" | sed '1d;$d' >"$work/page.js"
    sed -n '/<textarea id="label"/,/<\/textarea>/p' "$page" | sed '1s/.*spellcheck="false">//;$d' >"$work/label.txt"
    cmp -s "$work/label.txt" "$label" || fail "label.html holds another label than sample-label.zpl"
    page_script="$(windows_path "$work/page.js")"
    page_label="$(windows_path "$work/label.txt")"
    before[B]=$(jobs_of B)
    cscript "$here/label_page.js" "$page_script" "$page_label" >/dev/null || fail "the page's script failed"
    expected="list: A=A, *B (default)=B, C=C | 3 printer(s) found.
print: The label went to B ($(wc -c <"$label") bytes).
hex: $(od -An -v -tx1 "$label" | tr -d ' \n' | tr a-f A-F)
empty: failed: The label is empty: nothing to print."
    [ "$(cat "$work/out")" = "$expected" ] || fail "the page shows: $(cat "$work/out")"
    received B $((before[B] + 1)) "$label"
    CUPS_SERVER="$(dirname "$CUPS_SERVER")/no-scheduler.sock" cscript "$here/label_page.js" "$page_script" \
      "$page_label" >/dev/null || fail "the page's script without printers failed"
    expected="list:  | failed: No printers found.
print: failed: Choose a printer first.
hex: $(od -An -v -tx1 "$label" | tr -d ' \n' | tr a-f A-F)
empty: failed: Choose a printer first."
    [ "$(cat "$work/out")" = "$expected" ] || fail "the page without printers shows: $(cat "$work/out")"
    sleep 1
    [ "$(jobs_of B)" = $((before[B] + 1)) ] || fail "the page made $(($(jobs_of B) - before[B])) jobs, not 1"
    finish "examples ($2-bit)"
    ;;

  names)
    bits_of "$1"
    rig=$2
    tool=$3
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The names of printer_names.js, in its order (there they are UTF-16 code units);
    # the third is the default, and the last has a comma, which Wine's spooler cannot print to.
    names=('Büro-Drucker' 'Étiquettes_2' 'Drukarka_łódź' 'ラベル' 'Caisse€' 'R&D_Lager' 'Lager,2')
    default_name=${names[2]}
    printable=$((${#names[@]} - 1))
    [ "$(cut -d' ' -f1 "$rig/ports" | sort)" = "$(printf '%s\n' "${names[@]}" | sort)" ] ||
      fail "the rig's printers are not the scripts' names: $(cut -d' ' -f1 "$rig/ports" | tr '\n' ' ')"
    declare -A next
    for name in "${names[@]}"; do next[$name]=$(($(jobs_of "$name") + 1)); done
    # expect_job PRINTER PRINTF-FORMAT [ARGUMENT...]: the printer's next job holds those bytes.
    expect_job() {
      local name=$1
      shift
      # shellcheck disable=SC2059  # the format is the bytes that the job must hold
      printf "$@" >"$work/expected.bin"
      received "$name" "${next[$name]}" "$work/expected.bin"
      next[$name]=$((next[$name] + 1))
    }
    # The VBScript client's names, as UTF-16 (Wine's VBScript cannot make them from code units).
    printf '%s\n' "${names[@]}" 'é€' | iconv -f UTF-8 -t UTF-16LE >"$work/names.txt"
    for script in printer_names.js printer_names.vbs; do
      code=0
      arguments=()
      [ "$script" = printer_names.js ] || arguments=("$(windows_path "$work/names.txt")")
      cscript "$here/$script" ${arguments[@]+"${arguments[@]}"} || code=$?
      [ "$code" = 0 ] || fail "$script exited with $code"
      grep -q ' client: all checks passed$' "$work/out" || fail "$script did not run to its end"
      for i in $(seq 1 "$printable"); do
        expect_job "${names[i - 1]}" 'H%d\xe9\x00\xff\r\n' "$i"
        expect_job "${names[i - 1]}" 'T%d\xe9\x80\r\n' "$i"
      done
      if [ "$script" = printer_names.js ]; then
        # The name with another letter failed with a reason; those in another case printed.
        grep -q '^accentless: .' "$work/out" || fail "the job to a name without its accent shows no error text"
        expect_job 'Büro-Drucker' 'C\r\n'
        expect_job 'Étiquettes_2' 'D\r\n'
      fi
    done

    # The client program: its command line reaches it as UTF-16 and its arguments as UTF-8, and
    # its output is UTF-8, into a pipe or a file as it is.
    timeout 120 "${run[@]}" "$tool" list </dev/null >"$work/list" 2>"$work/err" || fail "$tool list failed: $(cat "$work/err")"
    for name in "${names[@]}"; do
      if [ "$name" = "$default_name" ]; then echo "* $name"; else echo "  $name"; fi
    done | sort >"$work/want"
    sort "$work/list" | cmp -s - "$work/want" || fail "$tool list shows: $(cat "$work/list")"
    for i in $(seq 1 "$printable"); do
      name=${names[i - 1]}
      printf 'P%d\r\n' "$i" >"$work/job.bin"
      timeout 120 "${run[@]}" "$tool" print "$name" "$(windows_path "$work/job.bin")" </dev/null >"$work/out" 2>"$work/err" ||
        fail "$tool print $name failed: $(cat "$work/err")"
      [ "$(cat "$work/out")" = "sent 4 bytes to $name as one job" ] || fail "$tool print $name says: $(cat "$work/out")"
      expect_job "$name" 'P%d\r\n' "$i"
    done
    # In Wine's console, in a terminal of script's: the names drawn as their characters, not as
    # their UTF-8 bytes in the console's code page (B├╝ro-Drucker). Wine's console draws with
    # the terminal's escapes, a blank as a move to the right: those moves are blanks here again,
    # the other escapes are left out.
    timeout 120 script -qec "$(printf '%q ' "${run[@]}" "$tool" list)" /dev/null </dev/null >"$work/console" 2>&1 ||
      fail "$tool list in a console failed: $(cat "$work/console")"
    perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$work/console" | grep -v '^$' |
      sort >"$work/shown"
    cmp -s "$work/shown" "$work/want" || fail "$tool list in a console shows: $(cat "$work/shown")"
    # Its errors there too, with the name that was given on its command line.
    timeout 120 script -qec "$(printf '%q ' "${run[@]}" "$tool" print 'Büro-Drucker-2' "$(windows_path "$work/job.bin")")" \
      /dev/null </dev/null >"$work/console" 2>&1 || true
    perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$work/console" >"$work/shown"
    grep -q '^tessarine: printing to Büro-Drucker-2 failed' "$work/shown" ||
      fail "$tool print to a missing printer in a console shows: $(cat "$work/shown")"
    sleep 1
    [ "$(jobs_of 'Lager,2')" = "$((${next[Lager,2]} - 1))" ] || fail "Lager,2 received a job"
    finish "printer names ($1-bit)"
    ;;

  *) usage ;;
esac
