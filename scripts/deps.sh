#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12; quick when all is present.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

packages=(cmake g++ make ninja-build googletest libgtest-dev libbenchmark-dev g++-mingw-w64-i686
          wine wine32:i386 xvfb x11-utils xdotool imagemagick locales fonts-liberation fonts-nanum
          clang clang-format clang-tidy libclang-rt-14-dev python3 nginx-light curl openssl osslsigncode gnuplot-nox time
          php-fpm apache2 libapache2-mod-php libapache2-mod-xsendfile
          # The Debian 13 root of the second Wine, and the way into it (scripts/wine10.sh).
          debootstrap bubblewrap)
for p in "${packages[@]}"; do have_pkg "$p" || need+=("$p"); done

ko_locale_ready() { locale -a 2>/dev/null | grep -qi '^ko_KR\.utf8$'; }

if [ ${#need[@]} -eq 0 ] && ko_locale_ready; then exit 0; fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then $sudo dpkg --add-architecture i386; fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
if ! ko_locale_ready; then
  $sudo sed -i 's/^# *ko_KR.UTF-8 UTF-8/ko_KR.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ko_KR.UTF-8 UTF-8' /etc/locale.gen || echo 'ko_KR.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
