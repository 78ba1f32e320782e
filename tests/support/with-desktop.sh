#!/bin/sh
# Runs a test executable on a desktop of its own: a private Xvfb of two
# screens side by side (1280 x 800 each), openbox, and with --composited
# picom's xrender compositor. The user's display is never used. Without Xvfb,
# openbox or xrandr the test runs on as given, and its desktop cases skip.
#
#   with-desktop.sh [--composited] <test executable> [arguments...]
set -eu

composited=""
if [ "${1:-}" = "--composited" ]; then
    composited=1
    shift
fi
if [ "$#" -lt 1 ]; then
    echo "usage: $0 [--composited] <test executable> [arguments...]" >&2
    exit 2
fi
for tool in Xvfb openbox xrandr ${composited:+picom}; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with-desktop.sh: $tool is not installed; running without a desktop" >&2
        exec "$@"
    fi
done

runtime=$(mktemp -d "${TMPDIR:-/tmp}/veltrin-desktop.XXXXXX")
pids=""
cleanup() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkfifo "$runtime/display"
# -noreset: the monitors would vanish when the last client leaves.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 2560x800x24 3>"$runtime/display" 2>"$runtime/xvfb.log" &
pids="$!"
read -r number <"$runtime/display" || true
if [ -z "${number:-}" ]; then
    echo "with-desktop.sh: Xvfb did not start:" >&2
    cat "$runtime/xvfb.log" >&2
    exit 1
fi

unset WAYLAND_DISPLAY
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
xrandr --setmonitor left 1280/338x800/211+0+0 screen
xrandr --setmonitor right 1280/338x800/211+1280+0 none
# Each tool's own settings stay out: a configuration folder of the run's own.
export XDG_CONFIG_HOME="$runtime/config"
mkdir -p "$XDG_CONFIG_HOME"
openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
pids="$! $pids"
if [ -n "$composited" ]; then
    picom --backend xrender --config /dev/null >"$runtime/picom.log" 2>&1 &
    pids="$! $pids"
    export VELTRIN_TEST_COMPOSITED=1
fi
# The test waits for the window manager and the compositor itself.
"$@"
