#!/bin/sh
# repack-deb.sh <in.deb> <out.deb> [<version>]
# Writes <out.deb> (which may be <in.deb>) from the package CPack made: the
# same files and control fields, except that
# - the folders every Debian system has are no longer listed as the
#   package's own. dpkg removes a listed folder with the package once it is
#   empty and no other package lists it: /opt, which base-files makes but no
#   package lists, would go with it. dpkg unpacks into them as they stand:
#   base-files and the essential packages bring every one of them.
# - Installed-Size is counted as dpkg-gencontrol counts it, from the entries
#   themselves: each file and each link its own size in KiB rounded up, each
#   folder 1 KiB. (CPack counts a link as its target's size when the target
#   exists on the machine that builds the package.)
# - Version is <version>, when given.
# <out.deb> appears whole or not at all.
set -eu
in=$(realpath "$1")
out=$(realpath -m "$2")
version=${3-}

system='./ ./opt/ ./usr/ ./usr/bin/ ./usr/share/ ./usr/share/doc/ ./usr/share/man/ ./usr/share/man/man1/
./usr/share/lintian/ ./usr/share/lintian/overrides/'

work=$(mktemp -d "${TMPDIR:-/tmp}/repack-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

set -- $(ar t "$in")
if [ $# -ne 3 ] || [ "$1" != debian-binary ]; then
  echo "repack-deb.sh: $in is no package of debian-binary, control and data: $*" >&2
  exit 1
fi
control=$2
data=$3
ar x "$in"

# unpack <member> <tar>, pack <tar> <member>: in the member's own compression.
unpack() {
  case "$1" in
    *.tar.gz) gzip -dc "$1" >"$2" ;;
    *.tar.xz) xz -dc "$1" >"$2" ;;
    *.tar.zst) zstd -qdc "$1" >"$2" ;;
    *.tar) cp "$1" "$2" ;;
    *) echo "repack-deb.sh: unknown compression of $1" >&2 && exit 1 ;;
  esac
  rm "$1"
}
pack() {
  case "$2" in
    *.tar.gz) gzip -9nc "$1" >"$2" ;;
    *.tar.xz) xz -T1 -c "$1" >"$2" ;;
    *.tar.zst) zstd -q -19 -c "$1" >"$2" ;;
    *.tar) cp "$1" "$2" ;;
  esac
}

# The entries but the system's folders, packed again in their order, owned by
# root with their modes and times. (tar --delete loses entries of these
# archives.)
unpack "$data" data.tar
mkdir files
tar -xpf data.tar -C files
tar -tf data.tar | grep -vxF "$(echo "$system" | tr ' ' '\n')" >entries
tar -cf data.tar --format=gnu --no-recursion --owner=root:0 --group=root:0 -C files --verbatim-files-from -T "$work/entries"
pack data.tar "$data"

folders=$(grep -c '/$' entries || true)
size=$(find files \( -type f -o -type l \) -printf '%s\n' \
  | awk -v folders="$folders" '{ kib += int(($1 + 1023) / 1024) } END { print kib + folders }')

unpack "$control" control.tar
mkdir fields
tar -xpf control.tar -C fields
grep -q '^Installed-Size:' fields/control || {
  echo "repack-deb.sh: $in has no Installed-Size" >&2
  exit 1
}
sed -i "s/^Installed-Size:.*/Installed-Size: $size/" fields/control
if [ -n "$version" ]; then
  sed -i "s/^Version:.*/Version: $version/" fields/control
fi
# The same entries in the same order, owned by root.
tar -cf control.tar --format=gnu --no-recursion --owner=root:0 --group=root:0 -C fields $(tar -tf control.tar)
pack control.tar "$control"

ar rcD package.deb debian-binary "$control" "$data"
mv package.deb "$out.new"
mv "$out.new" "$out"
