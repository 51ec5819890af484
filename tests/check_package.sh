#!/usr/bin/env bash
# Builds the Debian package from this build tree into a scratch folder and checks
# that it holds the program, the menu entry, both icons, the metainfo and the
# documents Debian asks for, what the package says of itself, and that lintian
# finds neither an error nor a warning in it.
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
         ./usr/share/metainfo/$app.metainfo.xml \
         ./usr/share/doc/peltro-converter/copyright \
         ./usr/share/doc/peltro-converter/changelog.gz \
         ./usr/share/doc/peltro-converter/README.md \
         ./usr/share/man/man1/peltro-converter.1.gz; do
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
# Debian ships the Wayland platform plugin apart from the others.
if ! dpkg-deb -f "$deb" Recommends | tr ',' '\n' | grep -qx ' *qt6-wayland'; then
    echo "package does not recommend qt6-wayland"
    status=1
fi

# The copyright file and the metainfo must state the same licence.
dpkg-deb -x "$deb" "$scratch/root"
copyright=$scratch/root/usr/share/doc/peltro-converter/copyright
copyright_licence=$([ -f "$copyright" ] &&
    awk '/^Files: \*$/ { f = 1 } f && /^License:/ { print $2; exit }' "$copyright" || true)
metainfo_licence=$(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' \
    "$scratch/root/usr/share/metainfo/$app.metainfo.xml")
if [ -z "$copyright_licence" ] || [ "$copyright_licence" != "$metainfo_licence" ]; then
    echo "the copyright file's licence '$copyright_licence' is not the metainfo's '$metainfo_licence'"
    status=1
fi

# Lintian's errors and warnings are what a distribution would refuse.
findings=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null | grep -E '^[EW]: ' || true)
if [ -n "$findings" ]; then
    echo "lintian finds:"
    echo "$findings"
    status=1
fi
exit $status
