#!/usr/bin/env bash
# Runs a command under Xvfb with a screen of the given size, for the window's
# tests on screens smaller or larger than the offscreen one.
# Usage: on_screen.sh WIDTHxHEIGHT COMMAND [ARGUMENT]...
set -euo pipefail
screen=$1x24
shift
. "$(dirname "$0")/x11_driver.sh"
trap x11_stop EXIT
x11_start "$screen"
"$@" -platform xcb
