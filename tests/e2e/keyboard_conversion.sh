#!/usr/bin/env bash
# Runs the converter under Xvfb and drives it by keyboard alone through the real
# open and save dialogs: three conversions in one run, a Mode typed in the wrong
# case refused until corrected, the windows' names as the title bar shows them,
# and the program ending when its window is closed.
# Usage: keyboard_conversion.sh PROGRAM CLOSE_WINDOW DATA_DIR
set -euo pipefail
program=$(realpath "$1")
close_window=$(realpath "$2")
data=$(realpath "$3")
. "$(dirname "$0")/x11_driver.sh"

work=$(mktemp -d)
app=
# Every step runs whatever came before: a program that has already ended is
# no reason to leave the X server running or the work folder behind.
cleanup() {
    if [ -n "$app" ]; then
        kill "$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true
    fi
    x11_stop
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    # What the screen showed, for the one who reads the failure.
    if [ -n "${x11_server:-}" ] && import -window root "$PWD/window_keyboard-failure.png" 2>/dev/null; then
        echo "  the screen at the failure: $PWD/window_keyboard-failure.png" >&2
    fi
    [ -s "$work/stderr" ] && sed 's/^/  program: /' "$work/stderr" >&2
    exit 1
}
ok() { echo "ok: $*"; }

main_title="ZEFTU PELTRO Converter"
open_title="Please select a file:"
save_title="Please select a file name for saving:"

# Without a display the program says so in one line and fails.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" 2>"$work/stderr" || status=$?
[ $status -eq 1 ] || fail "without a display the exit status was $status"
grep -qF 'cannot open the window (no display' "$work/stderr" || fail "without a display: $(cat "$work/stderr")"
ok "without a display: one line and status 1"

x11_start
# A letter beyond ASCII gets a key of its own before the program starts:
# otherwise xdotool binds it to a spare key just while typing it, and a
# program that reads the changed keyboard map late finds the key unbound and
# drops the letter.
xmodmap -e 'keycode any = udiaeresis Udiaeresis'
mkdir "$work/out"
(cd "$work" && exec env QT_QPA_PLATFORM=xcb "$program") 2>"$work/stderr" &
app=$!
main=$(x11_wait_window "^ZEFTU PELTRO Converter") || fail "the main window did not appear"

expect_name() {
    local got
    got=$(x11_name "$1")
    [ "$got" = "$2" ] || fail "a window is named '$got', not '$2'"
}
expect_name "$main" "$main_title"
ok "main window named '$main_title'"
x11_focus "$main"

# Answers the dialog titled $1, which the focused button opens, with the path
# $2, and gives the main window the focus again once the dialog has closed.
answer_dialog() {
    local dialog
    x11_keys space
    # A key that reaches the window before the program has made it active is
    # lost; a second press is dropped while the dialog is open, so it is safe.
    if ! dialog=$(x11_wait_window "^$1" 5 2>/dev/null); then
        x11_keys space
        dialog=$(x11_wait_window "^$1") || fail "no dialog '$1' appeared"
    fi
    expect_name "$dialog" "$1"
    x11_focus "$dialog"
    # Keys typed while a slow build's dialog is still reading a folder may be
    # lost: as an operator would, type the name again over what the field
    # holds.
    local attempt
    for attempt in 1 2 3; do
        x11_replace "$2"
        # While the dialog's list of completions for the typed name is open,
        # Return only closes that list, as it would for an operator, who
        # presses it again.
        x11_keys Return
        x11_wait_gone "$dialog" 5 2>/dev/null && break
        x11_keys Return
        x11_wait_gone "$dialog" 5 2>/dev/null && break
        [ "$attempt" -lt 3 ] || fail "the dialog '$1' stayed open"
    done
    x11_focus "$main"
    # A key that comes before the program has taken the focus back is lost:
    # as an operator would, wait until the window has drawn itself with it.
    x11_settled_picture "$main" "$work/back.png" || fail "the main window did not settle"
}

# From Load, Tab walks the nine fields in their order on screen and then to Save.
fill_form() {
    for value in "$@"; do
        x11_keys Tab
        x11_replace "$value"
    done
    x11_keys Tab
}

# Waits until the saved file $1 is whole and compares it byte for byte.
expect_saved() {
    local deadline=$((SECONDS + x11_timeout))
    until cmp -s "$1" "$2"; do
        if [ $SECONDS -ge $deadline ]; then
            [ -e "$1" ] && diff <(od -c "$2") <(od -c "$1") | head -n 20 >&2
            fail "$1 is not as $2"
        fi
        sleep 0.05
    done
}

# Load has the focus at start.
answer_dialog "$open_title" "$data/single-op.log"
ok "open dialog named '$open_title'"
fill_form "Capital Radio Club" NON-ASSISTED ssb LOW 1.2G qf44nr SINGLE-OP ONE "vk1abc vk1xyz"
x11_keys space
if x11_window_appears "^$save_title" 5; then
    fail "a Mode of 'ssb' was accepted"
fi
[ -z "$(ls -A "$work/out")" ] || fail "a refused Save wrote $(ls -A "$work/out")"
ok "Mode 'ssb' refused: no save dialog, no file"
# Back from Save to Mode, seven fields up, and on to Save again.
x11_keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
x11_replace SSB
x11_keys Tab Tab Tab Tab Tab Tab Tab
answer_dialog "$save_title" "$work/out/VK1ABC"
ok "save dialog named '$save_title'"
expect_saved "$work/out/VK1ABC" "$data/single-op.expected"
ok "single-op, band ONE, saved after Mode corrected to 'SSB'"

# Further conversions in the same run: from Save back to Load, ten controls up.
back_to_load() {
    x11_keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab \
        shift+Tab shift+Tab
}
back_to_load
answer_dialog "$open_title" "$data/multi-op.log"
fill_form "" ASSISTED MIXED HIGH "" QF56od MULTI-OP TWO "vk2xyz vk2abc"
answer_dialog "$save_title" "$work/out/VK2XYZ"
expect_saved "$work/out/VK2XYZ" "$data/multi-op.expected"
ok "multi-op saved"

back_to_load
answer_dialog "$open_title" "$data/non-ascii.log"
fill_form "Münchner Funkfreunde" ASSISTED CW QRP 432 jn58td SINGLE-OP ONE dl1abc
answer_dialog "$save_title" "$work/out/DL1ABC"
expect_saved "$work/out/DL1ABC" "$data/non-ascii.expected"
ok "text beyond ASCII saved"

kill -0 "$app" 2>/dev/null || fail "the program ended before its window was closed"
expect_name "$main" "$main_title"
ok "still running after three conversions"

# Closing the window ends the program at once, asks nothing and writes nothing.
before=$(cd "$work" && find . ! -name stderr -printf "%p %s %T@\n" | sort)
"$close_window" "$main"
deadline=$((SECONDS + x11_timeout))
while kill -0 "$app" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the program did not end when its window was closed"
    sleep 0.05
done
status=0
wait "$app" || status=$?
app=
[ $status -eq 0 ] || fail "the program ended with status $status after its window was closed"
after=$(cd "$work" && find . ! -name stderr -printf "%p %s %T@\n" | sort)
[ "$before" = "$after" ] || fail "closing the window wrote: $after"
ok "closing the window ended the program with status 0, nothing written"
echo "1 passed, 0 failed"
