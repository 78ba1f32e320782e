#!/bin/sh
# repack-deb.sh (sources in $1) on a small package: what the package lists
# loses the folders every system has and nothing else, each file keeps its
# bytes, the version given is taken, and Installed-Size counts the files as
# they are in the package, whatever the machine holds: here the absolute
# link's target exists and is 2 MiB, and the link still counts 1 KiB.
# Prints every fault it finds; exits 1 on any.
set -eu
source=$1
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/DEBIAN" "$tree/opt/Veltrin.app/Contents" "$tree/usr/bin" "$tree/usr/share/doc/veltrin"
printf 'Package: veltrin\nVersion: 1.0\nArchitecture: all\nMaintainer: Veltrin <support@example.invalid>\nInstalled-Size: 99999\nDescription: test\n test\n' \
  >"$tree/DEBIAN/control"
head -c 3000 /dev/urandom >"$tree/opt/Veltrin.app/Contents/program"
head -c 2097152 /dev/zero >"$work/target"
ln -s "$work/target" "$tree/usr/bin/veltrin"
: >"$tree/usr/share/doc/veltrin/copyright"
dpkg-deb --root-owner-group -Zgzip -b "$tree" "$work/in.deb" >/dev/null

sh "$source/cmake/repack-deb.sh" "$work/in.deb" "$work/out.deb" 1.0+1

listed=$(dpkg-deb --fsys-tarfile "$work/out.deb" | tar -t | LC_ALL=C sort | tr '\n' ' ')
expected='./opt/Veltrin.app/ ./opt/Veltrin.app/Contents/ ./opt/Veltrin.app/Contents/program ./usr/bin/veltrin ./usr/share/doc/veltrin/ ./usr/share/doc/veltrin/copyright '
[ "$listed" = "$expected" ] || fail "the package lists '$listed', not '$expected'"
# Three folders, the program's 3000 bytes in 3 KiB, the link, the empty file.
[ "$(dpkg-deb --field "$work/out.deb" Installed-Size)" = 7 ] \
  || fail "Installed-Size is $(dpkg-deb --field "$work/out.deb" Installed-Size), not 7"
[ "$(dpkg-deb --field "$work/out.deb" Version)" = 1.0+1 ] || fail "the version is not 1.0+1"
[ "$(dpkg-deb --field "$work/out.deb" Package)" = veltrin ] || fail "the other fields changed"
mkdir "$work/out"
dpkg-deb -x "$work/out.deb" "$work/out"
cmp -s "$tree/opt/Veltrin.app/Contents/program" "$work/out/opt/Veltrin.app/Contents/program" \
  || fail "the program's bytes changed"
[ "$(readlink "$work/out/usr/bin/veltrin")" = "$work/target" ] || fail "the link's target changed"
dpkg-deb --fsys-tarfile "$work/out.deb" | tar -tv | grep -v '^[-dl]...r.xr.x root/root \|^-rw-r--r-- root/root ' >&2 \
  && fail "entries not owned by root or of other modes (above)"

exit $status
