#!/bin/sh
# Lists the skipped test cases of the last CTest run and why they were
# skipped: the "[  REASON  ]" lines that every test executable prints after
# its run (tests/support/TestMain.cpp), under the name of the CTest test.
#
#   skipped-tests.sh <build folder>/Testing/Temporary/LastTest.log
set -eu

if [ "$#" -ne 1 ]; then
    echo "usage: $0 <LastTest.log>" >&2
    exit 2
fi
[ -f "$1" ] || exit 0

awk '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); test = $0; next }
    /^\[  REASON  \] / {
        sub(/^\[  REASON  \] /, "")
        if (!count++)
            print "Skipped tests and why:"
        print "  " test ": " $0
    }
' "$1"
