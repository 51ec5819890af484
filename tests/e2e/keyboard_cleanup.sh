#!/usr/bin/env bash
# Checks that the keyboard test tidies up after a failure: run against a
# program that ends at once instead of opening its window, it fails, and
# leaves neither its X server running nor a temporary file or folder behind.
# Usage: keyboard_cleanup.sh KEYBOARD_TEST
set -euo pipefail
keyboard_test=$(realpath "$1")

work=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/tmp" "$work/run"

# Says what a program without a display says; with one, notes the X server
# that the keyboard test started beside it, and ends.
cat >"$work/program" <<'PROGRAM'
#!/bin/sh
if [ -z "${DISPLAY:-}" ]; then
    echo "program: cannot open the window (no display: neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
    exit 1
fi
pgrep -P "$PPID" -x Xvfb >"$SERVER_RECORD"
PROGRAM
chmod +x "$work/program"

status=0
(cd "$work/run" && TMPDIR="$work/tmp" X11_TIMEOUT=3 SERVER_RECORD="$work/server" \
    "$keyboard_test" "$work/program" /bin/true "$work") >"$work/out" 2>&1 || status=$?
sed 's/^/  keyboard test: /' "$work/out"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ $status -ne 0 ] || fail "the keyboard test passed with a program that opens no window"
[ -s "$work/server" ] || fail "the program was not started under an X server"
server=$(cat "$work/server")
if kill -0 "$server" 2>/dev/null; then
    fail "the X server (process $server) still runs after the failed test"
fi
server=
leftover=$(ls -A "$work/tmp")
[ -z "$leftover" ] || fail "the failed test left behind in its temporary folder: $leftover"
echo "ok: a failed keyboard test leaves no X server and no temporary files"
echo "1 passed, 0 failed"
