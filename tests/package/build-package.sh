#!/bin/sh
# Makes the Debian package of build folder $1 into folder $2, emptied first:
# what `make package` does with its Release bundle, here with the bundle the
# rest of the suite runs. On failure prints CPack's output.
set -eu
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
# The staging copy of the files is not needed once the package is made.
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
