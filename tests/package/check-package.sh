#!/bin/sh
# Checks the Debian package that build-package.sh made into folder $1 from
# build folder $2 (sources in $3; $4 is ON when the build is hardened): its
# file name and control fields, the dependencies from dpkg-shlibdeps and from
# scripts/runtime-packages, each named once, its files and nothing else,
# none of the system's folders, no maintainer script but the preinst that
# makes a missing /opt (so removing and purging it take its files away and
# touch nothing else, no home folder above all), its programs stripped (and
# hardened), lintian with no tag but those its overrides accept, and its
# desktop entry through desktop-file-validate. Prints every fault it finds;
# exits 1 on any.
set -eu
out=$1
build=$2
source=$3
hardened=${4-OFF}

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# The bundle's version, from its Info.plist: the package must carry the same.
version=$(sed -n '/<key>CFBundleShortVersionString<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' \
  "$build/Veltrin.app/Contents/Info.plist")
arch=$(dpkg --print-architecture)
deb="$out/veltrin_${version}_${arch}.deb"
if [ -z "$version" ] || [ ! -f "$deb" ]; then
  echo "FAIL: no package veltrin_${version}_${arch}.deb; $out holds: $(ls "$out")" >&2
  exit 1
fi

field() { dpkg-deb --field "$deb" "$1"; }
for expected in "Package veltrin" "Version $version" "Architecture $arch" "Section utils" "Priority optional"; do
  name=${expected%% *}
  value=${expected#* }
  [ "$(field "$name")" = "$value" ] || fail "$name is '$(field "$name")', not '$value'"
done
field Maintainer | grep -Eq '^[^<]+ <[^@ ]+@[^> ]+>$' || fail "Maintainer '$(field Maintainer)' is no name and address"
field Homepage | grep -q '^https://' || fail "Homepage '$(field Homepage)' is no https address"
[ -n "$(field Description | sed -n 2p)" ] || fail "the Description has no long text"

# Each dependency's package name, alternatives and versions dropped.
depends=$(field Depends | tr ',' '\n' | sed 's/|.*//; s/(.*//; s/[[:space:]]//g' | sort)
twice=$(echo "$depends" | uniq -d | tr '\n' ' ' | sed 's/ $//')
[ -z "$twice" ] || fail "Depends names $twice more than once: $(field Depends)"
for name in $(sed 's/#.*//' "$source/scripts/runtime-packages"); do
  echo "$depends" | grep -qx "$name" || fail "Depends lacks $name of scripts/runtime-packages"
done
# What dpkg-shlibdeps finds: the C library and Qt at least.
for name in libc6 libqt6core6 libqt6quick6; do
  echo "$depends" | grep -qx "$name" || fail "Depends lacks $name: did dpkg-shlibdeps run? Depends: $(field Depends)"
done

# The control part: the fields, the checksums and the preinst, executable,
# the sources' own.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tv | awk '$NF != "./" { sub("^\\./", "", $NF); print $1, $NF }' \
  | sort -k 2 | tr '\n' ' ')
[ "$control" = "-rw-r--r-- control -rw-r--r-- md5sums -rwxr-xr-x preinst " ] \
  || fail "the control part holds '$control', not only control, md5sums and the preinst"
dpkg-deb --info "$deb" preinst | cmp -s - "$source/resources/preinst" || fail "the preinst is not resources/preinst"

# Every path lies in one of the package's places; nothing in /etc, /var,
# /home, /usr/local or beside them. The folders every system has are not
# the package's: removing it would remove them once empty (/opt, which no
# package lists, first).
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | while read -r path; do
  case "$path" in
    / | /opt/ | /usr/ | /usr/bin/ | /usr/share/ | /usr/share/doc/ | /usr/share/man/ | /usr/share/man/man1/ \
      | /usr/share/lintian/ | /usr/share/lintian/overrides/)
      echo "FAIL: the package lists the system's folder $path as its own" >&2 && exit 1 ;;
    /opt/Veltrin.app/ | /opt/Veltrin.app/* | /usr/bin/veltrin) ;;
    /usr/share/applications/ | /usr/share/applications/app.veltrin.desktop) ;;
    /usr/share/icons/* | /usr/share/doc/veltrin/ | /usr/share/doc/veltrin/*) ;;
    /usr/share/man/man1/veltrin.1.gz | /usr/share/lintian/overrides/veltrin) ;;
    *) echo "FAIL: the package installs $path, outside its places" >&2 && exit 1 ;;
  esac
done || status=1

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
bundle="$root/opt/Veltrin.app/Contents"
[ -x "$bundle/bin/Veltrin" ] && [ -f "$bundle/bin/Veltrin" ] || fail "no program /opt/Veltrin.app/Contents/bin/Veltrin"
# Both programs stripped of their symbols and of the compiler's notes.
for program in Veltrin veltrin-keeper; do
  sections=$(readelf -W -S "$bundle/bin/$program")
  for section in .symtab .comment; do
    echo "$sections" | grep -qF " $section " && fail "$program keeps its $section section"
  done
done
# A hardened build's programs, as hardening-check sees them: position-
# independent, with a stack protector and fortified calls of the C library,
# their relocations read-only and bound at start. Debian 12's hardening has
# no control-flow protection, so that one is not asked for; nor fortified
# calls of a program whose lintian override says why it has none.
if [ "$hardened" = ON ]; then
  for program in Veltrin veltrin-keeper; do
    excused=
    if grep -qxF "veltrin: hardening-no-fortify-functions [opt/Veltrin.app/Contents/bin/$program]" \
      "$source/resources/lintian-overrides"; then
      excused=--nofortify
    fi
    hardening-check --nocfprotection $excused "$bundle/bin/$program" >"$root/hardening.log" 2>&1 \
      || fail "$program is not hardened: $(cat "$root/hardening.log")"
  done
fi
[ -f "$bundle/Resources/package-manager" ] || fail "the bundle lacks the marker of a system install"
cmp -s "$bundle/Info.plist" "$build/Veltrin.app/Contents/Info.plist" || fail "the Info.plist is not the bundle's"
# The bundle's resources, every one, and only the marker beside them.
diff -r -x package-manager "$bundle/Resources" "$build/Veltrin.app/Contents/Resources" >&2 \
  || fail "the bundle's resources differ from the built bundle's"
[ "$(readlink "$root/usr/bin/veltrin")" = /opt/Veltrin.app/Contents/bin/Veltrin ] \
  || fail "/usr/bin/veltrin is no link to /opt/Veltrin.app/Contents/bin/Veltrin"
for icon in 48x48/apps/app.veltrin.png 128x128/apps/app.veltrin.png 256x256/apps/app.veltrin.png \
  scalable/apps/app.veltrin.svg; do
  [ -s "$root/usr/share/icons/hicolor/$icon" ] || fail "no icon /usr/share/icons/hicolor/$icon"
done
for doc in doc/veltrin/copyright doc/veltrin/changelog.gz man/man1/veltrin.1.gz; do
  [ -s "$root/usr/share/$doc" ] || fail "no /usr/share/$doc"
done

entry="$root/usr/share/applications/app.veltrin.desktop"
if [ -f "$entry" ]; then
  grep -qx 'MimeType=x-scheme-handler/veltrin;' "$entry" || fail "the desktop entry does not handle veltrin: links"
  grep -qx 'Exec=veltrin %u' "$entry" || fail "the desktop entry does not start veltrin with the link"
  grep -qx 'Icon=app.veltrin' "$entry" || fail "the desktop entry's icon is not app.veltrin"
  validation=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $validation"
  [ -z "$validation" ] || fail "desktop-file-validate says: $validation"
else
  fail "no desktop entry /usr/share/applications/app.veltrin.desktop"
fi

# Errors and warnings fail; the tags the package's own overrides accept
# (resources/lintian-overrides, each with its reason) do not. A hardened
# build's package has no hardening tag either, not even one of those lintian
# only tells of.
lintian --display-info --fail-on error,warning "$deb" >"$root/lintian.log" 2>&1 \
  || fail "lintian found faults: $(cat "$root/lintian.log")"
if [ "$hardened" = ON ] && grep ': hardening-' "$root/lintian.log" >&2; then
  fail "lintian finds the program unhardened (above)"
fi

exit $status
