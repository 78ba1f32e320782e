#!/bin/sh
# Runs a test executable on an X server of its own: a private Xvfb on a display
# number it picks itself, with the Qt platform set to xcb. The user's display is
# never used. Without Xvfb the test runs on as given, and its X11 cases skip.
#
#   with-xvfb.sh <test executable> [arguments...]
set -eu

if [ "$#" -lt 1 ]; then
    echo "usage: $0 <test executable> [arguments...]" >&2
    exit 2
fi

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "with-xvfb.sh: Xvfb is not installed; running without an X server" >&2
    exec "$@"
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/veltrin-xvfb.XXXXXX")
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# -noreset: a server resets when its last client leaves and refuses whoever
# connects meanwhile (the accessibility bus's launcher looks at the display
# and leaves just as the test connects).
mkfifo "$runtime/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$runtime/display" 2>"$runtime/xvfb.log" &
server=$!
read -r number <"$runtime/display" || true
if [ -z "${number:-}" ]; then
    echo "with-xvfb.sh: Xvfb did not start:" >&2
    cat "$runtime/xvfb.log" >&2
    exit 1
fi

unset WAYLAND_DISPLAY
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
"$@"
