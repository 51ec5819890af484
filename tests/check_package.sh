#!/usr/bin/env bash
# Builds the Debian package from this build tree into a scratch folder, twice:
# under umask 022 and under umask 002 in another time zone, which must give the
# same files with the same modes and dates. Checks that it holds the program, the menu entry, the icons at
# every size, the metainfo and the documents Debian asks for, that it follows
# Debian's conventions (section, permissions, no RUNPATH, no .comment, the
# release's date and notes from the changelog), and that lintian finds neither
# an error nor a warning in it.
# Usage: check_package.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
app=$2
source=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

changelog=$source/packaging/changelog
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
name=peltro-converter_$(dpkg-parsechangelog -l "$changelog" -S Version)_$(dpkg --print-architecture).deb
(umask 022 && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/022" >/dev/null)
(umask 002 && TZ=Pacific/Kiritimati cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/002" >/dev/null)
deb=$scratch/002/$name
status=0
# The members' own modes in the ar archive follow cpack's umask, which
# scripts/package sets; what the package installs must not.
for part in --ctrl-tarfile --fsys-tarfile; do
    if ! cmp <(dpkg-deb "$part" "$scratch/022/$name") <(dpkg-deb "$part" "$deb"); then
        echo "dpkg-deb $part differs between the packages built under umask 022 and 002"
        status=1
    fi
done
listing=$(dpkg-deb -c "$deb")
contents=$(awk '{print $6}' <<<"$listing")
odd_modes=$(awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/' <<<"$listing")
if [ -n "$odd_modes" ]; then
    echo "members with other modes than Debian's:"
    echo "$odd_modes"
    status=1
fi
icons=()
for size in 16 22 24 32 48 64 128 256; do
    icons+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
for f in ./usr/bin/peltro-converter \
         ./usr/share/applications/$app.desktop \
         ./usr/share/icons/hicolor/scalable/apps/$app.svg \
         "${icons[@]}" \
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
for field in "Section: hamradio" "Package: peltro-converter"; do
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

# Each icon is rendered at the size of its folder.
for icon in "${icons[@]}"; do
    size=$(sed 's:.*/\([0-9]*\)x[0-9]*/apps/.*:\1:' <<<"$icon")
    if [ -f "$scratch/root/$icon" ] &&
        ! file -b "$scratch/root/$icon" | grep -q "^PNG image data, $size x $size,"; then
        echo "$icon is not a $size x $size PNG: $(file -b "$scratch/root/$icon")"
        status=1
    fi
done

# The program finds its libraries on the system's path alone, and carries no
# compiler notes, as dh_strip leaves a program.
program=$scratch/root/usr/bin/peltro-converter
if [ -f "$program" ]; then
    if readelf -d "$program" | grep -qE '\((RUNPATH|RPATH)\)'; then
        echo "the program has a search path: $(readelf -d "$program" | grep -E '\((RUNPATH|RPATH)\)')"
        status=1
    fi
    if readelf -S -W "$program" | grep -qE ' \.comment | \.note '; then
        echo "the program keeps its .comment or .note section"
        status=1
    fi
fi

# The manual page and the metainfo give the release's date as the changelog's
# top entry writes it, and the metainfo its notes, item for item.
release_date=$(date -d "$(dpkg-parsechangelog -l "$changelog" -S Date | cut -d' ' -f2-4)" +%F)
man_page=$scratch/root/usr/share/man/man1/peltro-converter.1.gz
if [ -f "$man_page" ] && ! zcat "$man_page" | grep -qx "\.TH PELTRO-CONVERTER 1 \"$release_date\" .*"; then
    echo "the manual page's .TH does not give the date $release_date: $(zcat "$man_page" | grep '^\.TH')"
    status=1
fi
metainfo=$scratch/root/usr/share/metainfo/$app.metainfo.xml
release=$(awk '/<release /, /<\/release>/' "$metainfo")
if ! grep -qF "<release version=\"$(dpkg-parsechangelog -l "$changelog" -S Version)\" date=\"$release_date\">" <<<"$release"; then
    echo "the metainfo's release is not the changelog's top entry: $release"
    status=1
fi
items=$(dpkg-parsechangelog -l "$changelog" -S Changes |
    awk '/^  \* / { if (item != "") print item; item = substr($0, 5); next }
         /^    / { sub(/^ +/, ""); item = item " " $0 }
         END { if (item != "") print item }' |
    sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g')
if [ -z "$items" ] || [ "$(grep -c '<li>' <<<"$release")" -ne "$(wc -l <<<"$items")" ]; then
    echo "the metainfo's release notes do not have the changelog's items: $release"
    status=1
fi
while IFS= read -r item; do
    if ! grep -qF "<li>$item</li>" <<<"$release"; then
        echo "the metainfo's release notes lack: $item"
        status=1
    fi
done <<<"$items"

# Lintian's errors and warnings are what a distribution would refuse.
findings=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null | grep -E '^[EW]: ' || true)
if [ -n "$findings" ]; then
    echo "lintian finds:"
    echo "$findings"
    status=1
fi
exit $status
