# Drives a program under Xvfb as an operator would, by keyboard, and reads back
# what the X server shows. Sourced by the keyboard test and scripts/screenshot.
# There is no window manager: focus moves only when asked, and nothing closes
# a window but the program or x11_close.

# Seconds to wait for a window to appear, close or take the focus.
x11_timeout=${X11_TIMEOUT:-60}

# Starts Xvfb on a display that it finds free itself, so that any number of
# servers start side by side, and exports DISPLAY; x11_stop ends it. The
# screen is 1600x1000 unless a WIDTHxHEIGHTxDEPTH is given. Without -noreset
# the server resets whenever its last client leaves, and a client that
# connects during the reset is turned away ("could not connect to display").
x11_start() {
    local fdfile display= deadline=$((SECONDS + x11_timeout))
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${1:-1600x1000x24}" -nolisten tcp -noreset 3>"$fdfile" \
        >/dev/null 2>&1 &
    x11_server=$!
    # The server writes its display's number once it takes clients.
    until [ -n "$display" ] && xdpyinfo -display ":$display" >/dev/null 2>&1; do
        display=$(cat "$fdfile")
        if ! kill -0 "$x11_server" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            rm -f "$fdfile"
            echo "Xvfb did not start" >&2
            return 1
        fi
        sleep 0.05
    done
    rm -f "$fdfile"
    export DISPLAY=":$display"
}

# Ends the server and waits for it, so that it is gone when the caller is.
# Never fails: a server that has already ended is no failure of the caller's,
# and an EXIT trap that calls it goes on to its next step.
x11_stop() {
    if [ -n "${x11_server:-}" ]; then
        kill "$x11_server" 2>/dev/null || true
        wait "$x11_server" 2>/dev/null || true
    fi
    x11_server=
}

# Prints the id of the first visible window whose name matches the regular
# expression, waiting for one to appear for at most the given seconds.
x11_wait_window() {
    local pattern=$1 deadline=$((SECONDS + ${2:-$x11_timeout})) id
    while :; do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        [ $SECONDS -lt $deadline ] || { echo "no window named '$pattern' appeared" >&2; return 1; }
        sleep 0.05
    done
}

# Whether a visible window whose name matches the expression appears within
# the given seconds.
x11_window_appears() {
    local pattern=$1 deadline=$((SECONDS + $2))
    while [ $SECONDS -lt $deadline ]; do
        xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}

# Waits until the window no longer exists, for at most the given seconds. A
# dialog's window is destroyed only once its modal run has ended; keys sent
# while it is merely hidden would reach a main window that still counts as
# blocked by it, and be dropped.
x11_wait_gone() {
    local deadline=$((SECONDS + ${2:-$x11_timeout}))
    while xwininfo -id "$1" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || { echo "window $1 did not close" >&2; return 1; }
        sleep 0.05
    done
}

# The window's name as the title bar shows it (_NET_WM_NAME).
x11_name() {
    xprop -id "$1" -notype _NET_WM_NAME | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'
}

# Gives the window the keyboard focus and waits until it has it.
x11_focus() {
    xdotool windowfocus --sync "$1"
}

# Like x11_focus, for a window that may refuse the focus for a while after it
# appears (Wine's do until they are on the screen).
x11_focus_settled() {
    local deadline=$((SECONDS + x11_timeout))
    until xdotool windowfocus --sync "$1" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || { echo "window $1 did not take the focus" >&2; return 1; }
        sleep 0.1
    done
}

x11_keys() {
    xdotool key --clearmodifiers --delay 15 "$@"
}

# Types text into the focused field, replacing what it held.
x11_replace() {
    x11_keys ctrl+a BackSpace
    [ -z "$1" ] || xdotool type --clearmodifiers --delay 15 -- "$1"
}

# Saves a PNG picture of the window into the file once it has settled: once
# two pictures taken one after the other are alike, for at most the timeout.
# The pictures carry no time, so alike pictures are alike files.
x11_settled_picture() {
    local previous deadline=$((SECONDS + x11_timeout))
    previous=$(mktemp)
    if x11_picture "$1" "$previous"; then
        while x11_picture "$1" "$2"; do
            cmp -s "$previous" "$2" && { rm -f "$previous"; return 0; }
            [ $SECONDS -lt $deadline ] || break
            mv "$2" "$previous"
            sleep 0.05
        done
    fi
    rm -f "$previous"
    echo "window $1 did not settle" >&2
    return 1
}

x11_picture() {
    import -window "$1" -define png:exclude-chunks=date,time +set date:create +set date:modify \
        "png:$2"
}
