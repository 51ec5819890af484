#!/usr/bin/env bash
# Builds the Debian package from this build tree into a scratch folder and checks
# that it holds the program, the menu entry, both icons and the metainfo, and
# what the package says of itself.
# Usage: check_package.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
app=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
deb=$(ls "$scratch"/peltro-converter_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
status=0
for f in ./usr/bin/peltro-converter \
         ./usr/share/applications/$app.desktop \
         ./usr/share/icons/hicolor/scalable/apps/$app.svg \
         ./usr/share/icons/hicolor/48x48/apps/$app.png \
         ./usr/share/metainfo/$app.metainfo.xml; do
    if ! grep -qxF "$f" <<<"$contents"; then
        echo "missing from the package: $f"
        status=1
    fi
done
for field in "Section: utils" "Package: peltro-converter"; do
    if ! dpkg-deb -f "$deb" | grep -qxF "$field"; then
        echo "package control lacks: $field"
        status=1
    fi
done
if ! dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6'; then
    echo "package does not depend on the Qt Widgets library"
    status=1
fi
exit $status
