#!/usr/bin/env bash
# Checks the X servers that the window's tests start: several started side by
# side each find a display of their own, and each takes every client that
# connects, one after another and several at once, as a test's tools do.
# Usage: x11_servers.sh
set -euo pipefail
. "$(dirname "$0")/x11_driver.sh"

servers=4
clients=4
connections=150
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One server: its display's name, then a line for each client turned away.
serve() {
    local pids=() client
    x11_start 320x240x24
    echo "$DISPLAY" >"$work/display.$1"
    for client in $(seq "$clients"); do
        for _ in $(seq "$connections"); do
            xdpyinfo >/dev/null 2>&1 || echo "client $client turned away"
        done >"$work/refused.$1.$client" &
        pids+=($!)
    done
    wait "${pids[@]}"
    x11_stop
}

for server in $(seq "$servers"); do
    serve "$server" &
done
wait

status=0
displays=$(cat "$work"/display.* | sort -u | wc -l)
if [ "$displays" -ne "$servers" ]; then
    echo "FAIL: $servers servers started side by side took $displays displays" >&2
    status=1
fi
for server in $(seq "$servers"); do
    refused=$(cat "$work/refused.$server".* | wc -l)
    if [ "$refused" -ne 0 ]; then
        echo "FAIL: the server on $(cat "$work/display.$server") turned away $refused of" \
            "$((clients * connections)) clients" >&2
        status=1
    fi
done
[ $status -ne 0 ] || echo "ok: $servers servers on displays of their own took every client"
exit $status
