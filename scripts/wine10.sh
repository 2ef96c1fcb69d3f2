#!/usr/bin/env bash
# Debian 13's Wine 10, the second Windows stand-in beside the host's Debian 12 Wine 8: a Debian 13
# root made once per machine by debootstrap from the archive this machine's apt uses, kept in
# the cache beside the Wine prefixes, and entered with bubblewrap around each Wine command. The
# clone, the temporary folders, the home and the cache are bound at their own paths, so every
# path a test hands to Wine means the same under both Wines; the X server, the network and the
# process ids are the host's.
#   scripts/wine10.sh make             makes the root unless it is there (quick when it is)
#   scripts/wine10.sh PROGRAM ARGS...  runs one of the root's programs (wine, wineserver, ...)
#   scripts/wine10/wine ARGS...        the same by the program's own name: scripts/wine-env.sh
#                                      puts that folder first in PATH when SD_WINE=10
# Sourced, it only names the root: sd_w10_root, and sd_w10_id, which changes with the recipe.
#   SD_WINE10_ROOT      another place for the root (default in ~/.cache/setupdownload)
#   SD_DEBIAN_MIRROR    another archive (default: the first one of the host's apt sources)

sd_w10_here="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)"
sd_w10_cache="${XDG_CACHE_HOME:-$HOME/.cache}/setupdownload"
# What the root holds besides debootstrap's minimal system: the Wine of the suite with its 32-bit
# half (the prefixes are win32), the fonts the host's Wine has, and the Korean locale.
sd_w10_suite=trixie
sd_w10_packages=(wine wine32:i386 locales fonts-liberation fonts-nanum)
sd_w10_locale="ko_KR.UTF-8 UTF-8"

# sd_w10_build DIR: the recipe, from nothing to a root whose Wine runs.
sd_w10_build() {
  local dir=$1
  debootstrap --variant=minbase --arch="$(dpkg --print-architecture)" "$sd_w10_suite" "$dir" "$(sd_w10_mirror)" &&
    # Mount points for the host's files that answer name lookups.
    touch "$dir/etc/hosts" "$dir/etc/resolv.conf" &&
    bwrap --bind "$dir" / --dev /dev --proc /proc --perms 1777 --tmpfs /tmp --ro-bind /etc/resolv.conf /etc/resolv.conf -- \
    /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LOCALE="$sd_w10_locale" \
    /bin/sh -ec '
      dpkg --add-architecture i386
      apt-get update -qq --error-on=any
      apt-get install -y -qq --no-install-recommends "$@"
      sed -i "s/^# *$LOCALE\$/$LOCALE/" /etc/locale.gen
      grep -qx "$LOCALE" /etc/locale.gen || echo "$LOCALE" >>/etc/locale.gen
      locale-gen
      apt-get clean
      rm -rf /var/lib/apt/lists/*' sh "${sd_w10_packages[@]}" &&
    (sd_w10_enter "$dir" wine --version)
}

# The root's name carries a digest of the recipe: a changed recipe makes a root of its own, and
# a clone with the old one still finds its own.
sd_w10_id="$sd_w10_suite-$( (declare -f sd_w10_build; echo "$sd_w10_suite ${sd_w10_packages[*]} $sd_w10_locale") |
  sha256sum | cut -c1-8)"
sd_w10_root="${SD_WINE10_ROOT:-$sd_w10_cache/$sd_w10_id}"

# The archive this machine's apt uses, as debootstrap wants it: the first non-security URI.
sd_w10_mirror() {
  local uri=${SD_DEBIAN_MIRROR:-}
  [ -n "$uri" ] || uri=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null)
  [ -n "$uri" ] || uri=$(awk '$1 == "deb" && !/security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
    /etc/apt/sources.list 2>/dev/null)
  echo "${uri:-http://deb.debian.org/debian}"
}

# Ready only once the recipe ran through: the marker is the last thing written, and the root is
# made under another name and renamed to its own at the end.
sd_w10_ready() { [ -f "$sd_w10_root/.sd-ready" ]; }

sd_w10_make() {
  local new="$sd_w10_root.part" log="$sd_w10_root.log" fd
  sd_w10_ready && return 0
  mkdir -p "$(dirname "$sd_w10_root")"
  exec {fd}>"$sd_w10_root.lock"
  flock "$fd"
  if ! sd_w10_ready; then
    local tool
    for tool in debootstrap bwrap; do
      command -v "$tool" >/dev/null || { echo "wine10.sh: $tool is missing (scripts/deps.sh installs it)" >&2; return 1; }
    done
    echo "wine10.sh: making the Debian 13 root for Wine 10 in $sd_w10_root, once (about a minute)" >&2
    # An interrupted run's leftovers go first; nobody else uses them, since we hold the lock.
    rm -rf "$new" "$sd_w10_root"
    if ! (sd_w10_build "$new") >"$log" 2>&1; then
      echo "wine10.sh: no Debian 13 root: $(grep -v '^\s*$' "$log" | tail -1) (the whole log: $log)" >&2
      exec {fd}>&-
      return 1
    fi
    touch "$new/.sd-ready"
    mv "$new" "$sd_w10_root"
  fi
  exec {fd}>&-
}

# sd_w10_enter ROOT PROGRAM ARGS...: PROGRAM of ROOT in place of this process, with the host's
# files that Wine is handed. The host's /dev, so that shared memory is one for all the Wine
# processes of a prefix, however they were entered; the host's name lookups (a test may have
# put a resolver of its own in its mount namespace). PATH is the root's: inside, wine is Wine 10.
sd_w10_enter() {
  local root=$1 dirs=() binds=() dir outer
  shift
  for dir in "$(dirname "$sd_w10_here")" /tmp "${TMPDIR:-}" "$HOME" "$sd_w10_cache" \
    "${WINEPREFIX:+$(dirname "$WINEPREFIX")}"; do
    [ -n "$dir" ] && [ -d "$dir" ] && [ "$(readlink -f "$dir")" != / ] && dirs+=("$(readlink -f "$dir")")
  done
  # Each folder once, and none inside another.
  for dir in "${dirs[@]}"; do
    for outer in "${dirs[@]}"; do [[ "$dir" != "$outer" && "$dir/" == "$outer/"* ]] && continue 2; done
    [[ " ${binds[*]} " == *" $dir "* ]] || binds+=(--bind "$dir" "$dir")
  done
  exec bwrap --bind "$root" / --dev-bind /dev /dev --proc /proc --ro-bind /sys /sys \
    --ro-bind /etc/resolv.conf /etc/resolv.conf --ro-bind /etc/hosts /etc/hosts "${binds[@]}" \
    --chdir "$PWD" --die-with-parent -- /usr/bin/env PATH=/usr/bin:/bin "$@"
}

# One line on what keeps the root from being entered: a container without the right to make
# mount namespaces (Docker's default) is the usual reason.
sd_w10_enterable() {
  local why
  why=$( (sd_w10_enter "$sd_w10_root" true) 2>&1) && return 0
  echo "wine10.sh: cannot enter the Debian 13 root ($(tail -1 <<<"$why")); a container needs --privileged" >&2
  return 1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  name=$(basename "$0")
  if [ "$name" = wine10.sh ]; then
    [ $# -ge 1 ] || { sed -n 8,14p "$0" >&2; exit 2; }
    if [ "$1" = make ]; then sd_w10_make && sd_w10_enterable; exit; fi
    name=$1
    shift
  fi
  sd_w10_ready || { echo "wine10.sh: no Debian 13 root at $sd_w10_root (scripts/wine10.sh make makes it)" >&2; exit 1; }
  sd_w10_enter "$sd_w10_root" "$name" "$@"
fi
