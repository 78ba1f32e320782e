#!/bin/sh
# The package that build-package.sh made into folder $1 (sources in $2), in
# use: dpkg installs it into a throwaway root that holds the folders every
# Debian system has, listed by no package; then upgrades it to a package of
# the same files at a higher version, removes it and purges it. Twice: in a
# root whose /opt holds another program's folder, and in one with no /opt at
# all (an administrator removed it), which the package's preinst makes.
# Each package's Installed-Size must be what its files take in the root, the
# package must list none of the system's folders, and afterwards those
# folders, /opt first, must still be there, /opt holding what it held, while
# every path either package listed is gone. The machine's own root is never
# touched. dpkg into a root needs root, or fakeroot in its place; the empty
# root has none of the package's dependencies, so only they are forced, and
# no shell to run the preinst in, so dpkg runs it outside the root (with
# DPKG_ROOT). Prints every fault it finds; exits 1 on any, 77 (skipped) when
# neither root nor fakeroot is at hand.
set -eu
out=$1
source=$2

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

set -- "$out"/veltrin_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "FAIL: no single package in $out: $*" >&2
  exit 1
fi
deb=$1

as_root=
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null || {
    echo "neither root nor fakeroot: dpkg cannot install into a root" >&2
    exit 77
  }
  as_root=fakeroot
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(dpkg-deb --field "$deb" Version)
higher="$version+1"
dpkg --compare-versions "$higher" gt "$version"
sh "$source/cmake/repack-deb.sh" "$deb" "$work/veltrin_higher.deb" "$higher"
# --force-depends passes over what the package depends on, which the empty
# root cannot have; nothing must have to be there before it unpacks.
[ -z "$(dpkg-deb --field "$deb" Pre-Depends)" ] || fail "the package pre-depends on $(dpkg-deb --field "$deb" Pre-Depends)"

# The system's folders that the package unpacks into: base-files and the
# essential packages bring them, and base-files makes /opt.
system='/opt /usr /usr/bin /usr/share /usr/share/doc /usr/share/man /usr/share/man/man1 /usr/share/lintian
/usr/share/lintian/overrides'
# What another program put into /opt, where there is one.
others='/opt/other /opt/other/kept'

# --path-include keeps the machine's own dpkg.cfg.d from leaving files out.
dpkg_root() {
  $as_root dpkg --root="$root" --log="$work/dpkg.log" --path-include='*' --force-script-chrootless "$@" \
    >>"$work/dpkg.out" 2>&1 || {
    cat "$work/dpkg.out" >&2
    return 1
  }
}
field() { $as_root dpkg-query --root="$root" -W -f="\${$1}" veltrin 2>/dev/null || true; }

# Every path in the root but dpkg's own, the system's folders and the other
# program's, one a line: what the package put there.
placed() {
  find "$root" -mindepth 1 -path "$root/var" -prune -o -printf '/%P\n' \
    | grep -vxF "$(echo "$system $others" | tr ' ' '\n')" | LC_ALL=C sort
}

# check <package>: installed at its version, listing no system folder, each
# path it lists in the root and nothing else, its Installed-Size the KiB its
# files take there (each file and link its size rounded up, each folder 1).
check() {
  version=$(dpkg-deb --field "$1" Version)
  [ "$(field Status)" = "install ok installed" ] || fail "$case, $version: the status is '$(field Status)'"
  [ "$(field Version)" = "$version" ] || fail "$case, $version: the installed version is '$(field Version)'"
  LC_ALL=C sort "$root/var/lib/dpkg/info/veltrin.list" | grep -vx '/\.' >"$work/listed"
  for folder in $system; do
    grep -qxF "$folder" "$work/listed" && fail "$version lists the system's folder $folder as its own"
  done
  placed >"$work/placed"
  diff -u "$work/listed" "$work/placed" >&2 || fail "$case, $version: the root does not hold exactly what the package lists"
  taken=$(sed "s|^|$root|" "$work/listed" | tr '\n' '\0' | xargs -0 sh -c 'find "$@" -maxdepth 0 -printf "%y %s\n"' find \
    | awk '$1 == "d" { kib += 1; next } { kib += int(($2 + 1023) / 1024) } END { print kib + 0 }')
  [ "$(dpkg-deb --field "$1" Installed-Size)" = "$taken" ] \
    || fail "$version: Installed-Size is $(dpkg-deb --field "$1" Installed-Size) KiB, its files take $taken"
  cat "$work/listed" >>"$work/all-listed"
}

for case in "another program's /opt" "no /opt"; do
  root=$work/root
  rm -rf "$root" "$work/all-listed" "$work/dpkg.out"
  # What dpkg keeps of its packages, empty, and the system's folders.
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  for folder in $system; do mkdir -p "$root$folder"; done
  if [ "$case" = "no /opt" ]; then
    rmdir "$root/opt"
  else
    mkdir "$root/opt/other"
    echo kept >"$root/opt/other/kept"
  fi

  dpkg_root --force-depends --install "$deb" || { fail "$case: dpkg cannot install the package" && continue; }
  check "$deb"
  if [ "$case" = "no /opt" ] && [ "$(stat -c %a "$root/opt")" != 755 ]; then
    fail "$case: the /opt made has the mode $(stat -c %a "$root/opt"), not 755"
  fi
  dpkg_root --force-depends --install "$work/veltrin_higher.deb" \
    || { fail "$case: dpkg cannot upgrade the package" && continue; }
  check "$work/veltrin_higher.deb"
  dpkg_root --remove veltrin || { fail "$case: dpkg cannot remove the package" && continue; }
  dpkg_root --purge veltrin || { fail "$case: dpkg cannot purge the package" && continue; }
  [ -z "$(field Status)" ] || [ "$(field Status)" = "unknown ok not-installed" ] \
    || fail "$case: after the purge the status is '$(field Status)'"

  for folder in $system; do
    [ -d "$root$folder" ] || fail "$case: $folder is gone with the package"
  done
  if [ "$case" = "no /opt" ]; then
    [ -z "$(ls -A "$root/opt")" ] || fail "$case: /opt is not empty: $(ls -A "$root/opt")"
  else
    [ "$(ls -A "$root/opt")" = other ] && [ "$(cat "$root/opt/other/kept")" = kept ] \
      || fail "$case: /opt no longer holds only the other program's folder: $(ls -A "$root/opt")"
  fi
  # (A system folder it listed is a fault told above.)
  LC_ALL=C sort -u "$work/all-listed" | grep -vxF "$(echo "$system" | tr ' ' '\n')" | while read -r path; do
    if [ -e "$root$path" ] || [ -L "$root$path" ]; then echo "FAIL: $case: $path is still there" >&2 && exit 1; fi
  done || status=1
  [ -z "$(placed)" ] || fail "$case: left in the root: $(placed | tr '\n' ' ')"
done

exit $status
