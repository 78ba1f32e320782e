#!/bin/sh
# Runs a test executable against a Secret Service of its own: a private session
# bus and a fresh keyring, unlocked with a throwaway password, in a temporary
# home. The user's session bus, keyrings and keyring daemon are never touched.
#
#   with-test-keyring.sh <test executable> [arguments...]
set -eu

if [ "$#" -lt 1 ]; then
    echo "usage: $0 <test executable> [arguments...]" >&2
    exit 2
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/veltrin-keyring.XXXXXX")
# Services the bus started for the test (a document portal mounts its file
# system at runtime/doc) may still hold a mount in the home: each is unmounted
# before the home goes, and the test's own exit code is the wrapper's.
cleanup() {
    status=$?
    grep -o " $home/[^ ]*" /proc/self/mounts 2>/dev/null | sort -r | while read -r mount; do
        fusermount3 -u -z "$mount" 2>/dev/null || fusermount -u -z "$mount" 2>/dev/null \
            || umount -l "$mount" 2>/dev/null || true
    done
    rm -rf "$home" 2>/dev/null || rm -rf "$home" || echo "with-test-keyring.sh: $home is left behind" >&2
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -m 0700 "$home/runtime"

export HOME="$home"
export XDG_DATA_HOME="$home/data"
export XDG_CONFIG_HOME="$home/config"
export XDG_CACHE_HOME="$home/cache"
# The daemon finds a running one through its control socket in the runtime folder.
export XDG_RUNTIME_DIR="$home/runtime"
# QtKeychain picks KWallet over the Secret Service on these desktops.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# Tells the tests that the Secret Service on this bus is the throwaway one.
export VELTRIN_TEST_KEYRING=private

# The daemon stays in the foreground, a child of the session's shell, so it is
# stopped with the session even when the tests crash.
dbus-run-session -- sh -c '
    printf "test\n" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring=$!
    trap "kill $keyring 2>/dev/null" EXIT
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$keyring" 2>/dev/null; then
            echo "with-test-keyring.sh: gnome-keyring-daemon did not start" >&2
            exit 1
        fi
        sleep 0.1
    done
    "$@"
    status=$?
    # Every other client of the bus is a service it started for the test: each
    # is ended, and waited for, before the bus goes.
    for name in $(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.ListNames 2>/dev/null | sed -n "s/^ *string \"\(:[^\"]*\)\"$/\1/p"); do
        pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | sed -n "s/^ *uint32 //p")
        if [ -n "$pid" ] && [ "$pid" != "$$" ] && [ "$pid" != "$keyring" ]; then
            kill "$pid" 2>/dev/null || true
            services="${services:-} $pid"
        fi
    done
    for pid in ${services:-}; do
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
            tries=$((tries + 1))
            sleep 0.05
        done
    done
    exit "$status"' with-test-keyring "$@"
