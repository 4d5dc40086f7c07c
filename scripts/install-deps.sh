#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh Debian 12 machine (as root).
# Safe to run again: apt skips what is already there. It takes no arguments.
set -euo pipefail
case "${1:-}" in
  "") ;;
  -h | --help)
    sed -n '2,3p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "install-deps: it takes no arguments, not '$1' (see --help)" >&2
    exit 2
    ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config git python3
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
  wine wine32:i386 wine64 libwine:i386 libwine-dev
  cups cups-client cups-ipp-utils libcups2-dev libcups2:i386
  avahi-daemon avahi-utils dbus iproute2 util-linux
  libpam0g-dev libpam-modules
  libsqlite3-dev
  xxd procps passwd locales
)

need_install=0
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || { need_install=1; break; }
done

if [ "$need_install" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${packages[@]}"
fi

# A locale that writes a decimal comma, for the tests of number text under a host's locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi

# The PAM service that the logon check uses by default.
if [ ! -f /etc/pam.d/tessarine ]; then
  install -m 0644 "$(dirname "$0")/pam/tessarine" /etc/pam.d/tessarine
fi
echo "install-deps: all packages present"
