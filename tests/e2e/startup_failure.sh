#!/usr/bin/env bash
# Starts the converter where it cannot open its window and checks the one line
# it leaves: where the window was to open, and Qt's own reason.
# Usage: startup_failure.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    sed 's/^/  program: /' "$work/stderr" >&2
    exit 1
}

# expect NAME PATTERN... -- ENVIRONMENT...: the start fails with status 1 and
# one line on standard error that holds every pattern.
expect() {
    local name=$1 patterns=() status=0
    shift
    while [ "$1" != -- ]; do patterns+=("$1"); shift; done
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$@" \
        "$program" >"$work/stdout" 2>"$work/stderr" </dev/null || status=$?
    [ $status -eq 1 ] || fail "$name: the exit status was $status"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$name: not one line"
    [ ! -s "$work/stdout" ] || fail "$name: wrote to standard output"
    for pattern in "${patterns[@]}"; do
        grep -qF -- "$pattern" "$work/stderr" || fail "$name: no '$pattern'"
    done
    echo "ok: $name: $(cat "$work/stderr")"
}

expect "no display at all" \
    "cannot open the window (no display: neither DISPLAY nor WAYLAND_DISPLAY is set): " \
    'platform plugin "xcb"' -- XDG_RUNTIME_DIR="$work"
# Whether or not the Wayland plugin is installed, no compositor answers here.
expect "a Wayland display asked for where none answers" \
    "cannot open the window (WAYLAND_DISPLAY=wayland-x, QT_QPA_PLATFORM=wayland): " \
    'platform plugin "wayland"' -- WAYLAND_DISPLAY=wayland-x QT_QPA_PLATFORM=wayland \
    XDG_RUNTIME_DIR="$work"
expect "a Wayland session with neither its plugin nor X" \
    "cannot open the window (WAYLAND_DISPLAY=wayland-x): " 'platform plugin "wayland"' \
    'platform plugin "xcb"' -- WAYLAND_DISPLAY=wayland-x XDG_SESSION_TYPE=wayland \
    XDG_RUNTIME_DIR="$work"
