#!/bin/sh
# Runs a test executable on a session bus of its own with an accessibility bus
# beside it (at-spi-bus-launcher and its registry), so applications the test
# starts publish their trees there and never on the user's buses. Meant to run
# inside with-xvfb.sh: the accessibility bus belongs to that X display.
#
#   with-accessibility-bus.sh <test executable> [arguments...]
set -eu

if [ "$#" -lt 1 ]; then
    echo "usage: $0 <test executable> [arguments...]" >&2
    exit 2
fi
launcher=/usr/libexec/at-spi-bus-launcher
if ! command -v dbus-run-session >/dev/null 2>&1 || [ ! -x "$launcher" ]; then
    echo "with-accessibility-bus.sh: dbus-run-session or at-spi-bus-launcher is missing; running without them" >&2
    exec "$@"
fi

# The launcher ends with the session bus; the test finds the accessibility
# bus through it (org.a11y.Bus) and waits until it answers.
exec dbus-run-session -- sh -c "\"$launcher\" --launch-immediately >/dev/null 2>&1 & exec \"\$@\"" sh "$@"
