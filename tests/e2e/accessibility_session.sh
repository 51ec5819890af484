#!/usr/bin/env bash
# Runs a command as on a desktop with a screen reader: under Xvfb, in a private
# D-Bus session with AT-SPI's bus and registry, with Qt's bridge to it on.
# Usage: accessibility_session.sh COMMAND [ARGUMENT]...
set -euo pipefail
if [ -z "${PELTRO_PRIVATE_SESSION:-}" ]; then
    PELTRO_PRIVATE_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
. "$(dirname "$0")/x11_driver.sh"

launcher=
work=$(mktemp -d)
# Tidying up never decides the outcome: the bus is ended and waited for before
# its runtime folder goes, so that it no longer writes into it.
cleanup() {
    if [ -n "$launcher" ]; then
        kill "$launcher" 2>/dev/null || true
        wait "$launcher" 2>/dev/null || true
    fi
    x11_stop
    rm -rf "$work" 2>/dev/null || { sleep 1 && rm -rf "$work"; } || true
}
trap cleanup EXIT
x11_start
export XDG_RUNTIME_DIR="$work"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
deadline=$((SECONDS + x11_timeout))
# Asked before the launcher owns its name, the session bus would start a second
# launcher, and the one that loses the name ends its bus under the clients.
owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null || true
}
until [[ "$(owned org.a11y.Bus)" == *"boolean true"* ]]; do
    kill -0 "$launcher" 2>/dev/null || { echo "at-spi-bus-launcher ended" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "AT-SPI's bus did not answer" >&2; exit 1; }
    sleep 0.05
done
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
status=0
"$@" || status=$?
exit $status
