#!/usr/bin/env bash
# `cmake --install` of a build, and the install used from its installed place only: the module
# registered into a registry store of its own, the rig's printers listed and a label printed by
# the installed client, the module unregistered again; no path of the build tree in the
# installed files' run paths or in the registry's entries.
#   install.sh BUILD-DIR RIG-DIR BINDIR LIBDIR DATADIR native
#   install.sh BUILD-DIR RIG-DIR BINDIR LIBDIR DATADIR wine 32|64 OBJDUMP
# BINDIR, LIBDIR and DATADIR are the build's install folders (GNUInstallDirs), relative to the
# prefix. The Windows form installs into the Program Files folder of the Wine prefix that
# WINEPREFIX names (made on first use; nothing of the test is left there when it passes),
# registers with Wine's regsvr32 and runs the installed tessarine.exe. CMAKE names the cmake
# program (default: cmake from PATH).
set -euo pipefail
build=$(cd "$1" && pwd)
rig=$2
bindir=$3
libdir=$4
datadir=$5
form=$6
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cmake=${CMAKE:-cmake}  # the CMake of the build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/integration/check_lib.sh
source "$(dirname "$0")/check_lib.sh"
# The files under a folder, relative to it, one a line, sorted.
files_under() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort); }
# What every install holds besides the client and the module: the README and the examples.
documents() {
  echo "$datadir/doc/tessarine/README.md"
  (cd "$source_dir/examples" && find . -type f -printf "$datadir/doc/tessarine/examples/%P\n")
}

if [ "$form" = native ]; then
  # Staged (DESTDIR), so that nothing written outside the prefix reaches the machine: the files
  # are used where they land, as nothing in them names the prefix. Its path has a blank, as a
  # user's folder may.
  root="$work/root"
  prefix_name="/opt/tessarine one"
  prefix="$root$prefix_name"
  DESTDIR="$root" "$cmake" --install "$build" --prefix "$prefix_name" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }
  {
    echo "$bindir/tessarine"
    echo "$libdir/libtessarine.so"
    echo "$datadir/tessarine/pam.d/tessarine"
    documents
  } | sed "s|^|${prefix_name#/}/|" | LC_ALL=C sort >"$work/expected"
  files_under "$root" | diff -u "$work/expected" - >&2 || fail "the install holds other files than these"
  client="$prefix/$bindir/tessarine"
  module="$prefix/$libdir/libtessarine.so"
  [ -x "$client" ] || fail "the installed client is not executable"
  cmp -s "$source_dir/scripts/pam/tessarine" "$prefix/$datadir/tessarine/pam.d/tessarine" ||
    fail "the installed PAM service differs from scripts/pam/tessarine"
  # A run path may only name folders of the install, relative to the file ($ORIGIN).
  for file in "$client" "$module"; do
    # shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
    readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p' | tr ':' '\n' | while read -r entry; do
      [[ "$entry" == '$ORIGIN'* ]] || echo "$entry"
    done >"$work/paths"
    [ ! -s "$work/paths" ] || fail "$(basename "$file") has the run path $(tr '\n' ' ' <"$work/paths")"
  done

  export TESSARINE_REGISTRY="$work/registry.db"
  # Every value of the registry store, as KEY|NAME|TEXT (the store holds text as UTF-16).
  store_values() {
    python3 - "$TESSARINE_REGISTRY" <<'EOF'
import sqlite3, sys
for key, name, kind, data in sqlite3.connect(sys.argv[1]).execute("SELECT key, name, type, data FROM key_values"):
    text = data.decode("utf-16-le", "replace").rstrip("\0") if kind in (1, 2, 7) else data.hex()
    print(f"{key}|{name}|{text}")
EOF
  }
  installed() { (cd "$work" && timeout 120 "$client" "$@" >"$work/out" 2>"$work/err" </dev/null); }
  installed --help || fail "the installed client's --help failed: $(cat "$work/err")"
  installed register "$module" || fail "registering the installed module failed: $(cat "$work/err")"
  store_values >"$work/values"
  grep -qF "|$module" "$work/values" || fail "the registry does not name the installed module: $(cat "$work/values")"
  ! grep -F -e "$build" -e "$source_dir" "$work/values" || fail "the registry names the build tree"

  installed list || fail "the installed client's list failed: $(cat "$work/err")"
  [ "$(cat "$work/out")" = "$(printf '  A\n* B\n  C')" ] || fail "list shows: $(cat "$work/out")"
  label="$prefix/$datadir/doc/tessarine/examples/sample-label.zpl"
  before=$(jobs_of B)
  installed print B "$label" || fail "the installed client's print failed: $(cat "$work/err")"
  cmp -s "$label" "$(job_of B $((before + 1)))" || fail "the bytes printed to B differ from the label"

  installed unregister "$module" || fail "unregistering the installed module failed: $(cat "$work/err")"
  ! store_values | grep -F "$module" || fail "the registry still names the module"
  got=0
  installed list || got=$?
  [ "$got" = 3 ] || fail "list after unregistering exits with $got"

  # The PAM service reaches /etc/pam.d only in an install to /usr (staged too), and a service
  # file that is there already is kept.
  staged="$work/staged"
  for round in new kept; do
    DESTDIR="$staged" "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
      { cat "$work/install.log" >&2; exit 1; }
    if [ "$round" = new ]; then
      cmp -s "$source_dir/scripts/pam/tessarine" "$staged/etc/pam.d/tessarine" ||
        fail "an install to /usr does not write /etc/pam.d/tessarine"
      [ "$(stat -c %a "$staged/etc/pam.d/tessarine")" = 644 ] || fail "/etc/pam.d/tessarine is not 0644"
      printf 'auth required pam_deny.so\n' >"$staged/etc/pam.d/tessarine"
    else
      [ "$(cat "$staged/etc/pam.d/tessarine")" = "auth required pam_deny.so" ] ||
        fail "an install to /usr replaced the machine's own /etc/pam.d/tessarine"
    fi
  done
  [ "$(find "$staged" -path "$staged/usr" -prune -o -type f -print)" = "$staged/etc/pam.d/tessarine" ] ||
    fail "an install to /usr wrote outside /usr: $(find "$staged" -type f)"
else
  bits=$7
  objdump=$8
  : "${WINEPREFIX:?a private prefix}"
  export WINEPREFIX WINEDEBUG=-all
  # Made (pointed at the rig) and its server started under the lock of the wrapper.
  "$source_dir/scripts/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1 || true
  if [ "$bits" = 64 ]; then
    run=(/usr/lib/wine/wine64)
    tools='C:\windows\system32'
    system="$WINEPREFIX/drive_c/windows/system32"
    program_files="Program Files"
  else
    run=(wine)
    tools='C:\windows\syswow64'
    system="$WINEPREFIX/drive_c/windows/syswow64"
    program_files="Program Files (x86)"
  fi
  # Installed as a user installs it: into the Program Files folder of the machine.
  prefix="$WINEPREFIX/drive_c/$program_files/Tessarine"
  rm -rf "$prefix"
  "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }
  {
    echo "$bindir/Tessarine.dll"
    echo "$bindir/tessarine.exe"
    documents
  } | LC_ALL=C sort >"$work/expected"
  files_under "$prefix" | diff -u "$work/expected" - >&2 || fail "the install holds other files than these"
  # Each DLL that the client and the module import is Windows' own or is installed beside them
  # (a MinGW runtime DLL that is neither stops them from loading on a user's machine).
  for file in "$prefix/$bindir/Tessarine.dll" "$prefix/$bindir/tessarine.exe"; do
    "$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p' | tr -d '\r' >"$work/imports"
    [ -s "$work/imports" ] || fail "$(basename "$file") shows no imports"
    while read -r dll; do
      [ -n "$(find "$system" "$prefix/$bindir" -maxdepth 1 -iname "$dll" -print -quit)" ] ||
        fail "$(basename "$file") needs $dll, which is neither Windows' own nor installed"
    done <"$work/imports"
  done

  wine_bin="C:\\$program_files\\Tessarine\\${bindir//\//\\}"
  dll="$wine_bin\\Tessarine.dll"
  client="$prefix/$bindir/tessarine.exe"
  regsvr32() { timeout 120 "${run[@]}" "$tools\\regsvr32.exe" /s "$@"; }
  reg() { timeout 60 "${run[@]}" "$tools\\reg.exe" "$@" 2>/dev/null | tr -d '\r'; }
  installed() { (cd "$work" && timeout 120 "$source_dir/scripts/wine-run.sh" "$client" "$@" >"$work/out" 2>"$work/err" </dev/null); }
  appid='{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}'
  classes=('HKCR\CLSID\{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}' 'HKCR\CLSID\{B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}')
  win=win32
  [ "$bits" = 64 ] && win=win64

  regsvr32 "$dll" || fail "regsvr32 of the installed DLL failed"
  for class in "${classes[@]}"; do
    grep -qxF "    (Default)    REG_SZ    $dll" <<<"$(reg query "$class\\InprocServer32" /ve)" ||
      fail "$class\\InprocServer32 does not name the installed DLL: $(reg query "$class\\InprocServer32" /ve)"
  done
  grep -qxF "    (Default)    REG_SZ    $dll" <<<"$(reg query "HKCR\\TypeLib\\$appid\\1.0\\409\\$win" /ve)" ||
    fail "the type library's entry does not name the installed DLL"
  # No entry of the classes or the type library names the build tree (as Wine sees it, Z:\...).
  build_windows="Z:${build//\//\\}"
  for key in "${classes[@]}" "HKCR\\TypeLib\\$appid"; do
    reg query "$key" /s >>"$work/entries"
  done
  ! grep -iF "$build_windows" "$work/entries" || fail "the registry names the build tree"

  installed list || fail "the installed tessarine.exe's list failed: $(cat "$work/err")"
  tr -d '\r' <"$work/out" >"$work/listed"
  [ "$(cat "$work/listed")" = "$(printf '  A\n* B\n  C')" ] || fail "list shows: $(cat "$work/listed")"
  label="$prefix/$datadir/doc/tessarine/examples/sample-label.zpl"
  before=$(jobs_of B)
  installed print B "C:\\$program_files\\Tessarine\\${datadir//\//\\}\\doc\\tessarine\\examples\\sample-label.zpl" ||
    fail "the installed tessarine.exe's print failed: $(cat "$work/err")"
  cmp -s "$label" "$(job_of B $((before + 1)))" || fail "the bytes printed to B differ from the label"

  regsvr32 /u "$dll" || fail "regsvr32 /u of the installed DLL failed"
  for class in "${classes[@]}"; do
    ! timeout 60 "${run[@]}" "$tools\\reg.exe" query "$class" >/dev/null 2>&1 || fail "$class is still there"
  done
  got=0
  installed list || got=$?
  [ "$got" = 3 ] || fail "list after regsvr32 /u exits with $got"
  [ "$failures" -ne 0 ] || rm -rf "$prefix"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "the install: all checks passed"
