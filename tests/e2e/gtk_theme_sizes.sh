#!/usr/bin/env bash
# Runs the window's size rows under Xvfb with GTK's platform theme, which gives
# the window the font named in GTK's own settings, as on a GNOME or Xfce desktop.
# Usage: gtk_theme_sizes.sh WINDOW_TEST "FONT SIZE"   (for example "Sans 10")
set -euo pipefail
test_program=$(realpath "$1")
gtk_font=$2
. "$(dirname "$0")/x11_driver.sh"

work=$(mktemp -d)
trap 'x11_stop; rm -rf "$work"' EXIT
mkdir -p "$work/config/gtk-3.0"
printf '[Settings]\ngtk-font-name=%s\n' "$gtk_font" >"$work/config/gtk-3.0/settings.ini"

x11_start
status=0
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORMTHEME=gtk3 \
    "$test_program" -platform xcb sizesInCharacters >"$work/out" 2>&1 || status=$?
cat "$work/out"
# Without the theme the rows would measure Qt's own font and prove nothing.
family=${gtk_font% *}
grep -q "^QINFO .*platform font: $family," "$work/out" || {
    echo "FAIL: the GTK theme did not give the window the font '$gtk_font'" >&2
    exit 1
}
exit $status
