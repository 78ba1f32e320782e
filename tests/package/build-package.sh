#!/bin/sh
# Makes the Debian package of build folder $1 into folder $2: what `make
# package` does with its Release bundle, here with the bundle the rest of the
# suite runs. On failure prints CPack's output.
# Copies of the suite's package tests may run at once: one makes the package
# while the others wait, and those that started before it was made take it
# as it is. The package takes the place of the old one in one rename, so that
# a test still reading the old one keeps it.
set -eu
build=$1
out=$2
mkdir -p "$out"
started=$(mktemp "$out.started.XXXXXX")
work=
trap 'rm -rf "$started" $work' EXIT
exec 9>"$out.lock"
flock 9
if [ "$out/made" -nt "$started" ]; then
  ls "$out"/*.deb
  exit 0
fi

work=$(mktemp -d "$out.making.XXXXXX")
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
set -- "$work"/*.deb
for old in "$out"/*.deb; do
  [ "$old" = "$out/$(basename "$1")" ] || rm -f "$old"
done
mv "$1" "$out/"
mv "$work/cpack.log" "$out/"
touch "$out/made"
ls "$out"/*.deb
