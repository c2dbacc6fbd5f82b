#!/usr/bin/env bash
# Installs Ferrowick into a temporary prefix and checks that it lands as a
# desktop program: the executable, the launcher, the icon in every size and
# the AppStream metadata. The launcher goes through desktop-file-validate and
# the metadata through appstreamcli when those are installed; a missing
# validator is skipped with a message. Exits 77 (skipped) when the files are
# all in place but neither validator could run.
#
# Usage: packaging_check.sh CMAKE BUILD_DIR CONFIG BINDIR DATADIR VERSION APP_ID "SIZES"
set -euo pipefail

if [ $# -ne 8 ]; then
  echo "usage: $0 CMAKE BUILD_DIR CONFIG BINDIR DATADIR VERSION APP_ID \"SIZES\"" >&2
  exit 2
fi
cmake_command=$1
build_dir=$2
config=$3
bindir=$4
datadir=$5
version=$6
app_id=$7
read -r -a icon_sizes <<<"$8"

work=$(mktemp -d "${TMPDIR:-/tmp}/ferrowick-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

install_command=("$cmake_command" --install "$build_dir" --prefix "$prefix")
[ -z "$config" ] || install_command+=(--config "$config")
if ! "${install_command[@]}" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install into $prefix failed"
  exit 1
fi
echo "installed into $prefix:"
(cd "$prefix" && find . -type f | sort | sed 's|^\./|  |')

program=$prefix/$bindir/ferrowick
desktop=$prefix/$datadir/applications/$app_id.desktop
metainfo=$prefix/$datadir/metainfo/$app_id.metainfo.xml
icons=$prefix/$datadir/icons/hicolor

if [ ! -f "$program" ] || [ ! -x "$program" ]; then
  fail "$bindir/ferrowick is missing or not executable"
fi
[ -f "$desktop" ] || fail "the launcher $datadir/applications/$app_id.desktop is missing"
[ -f "$metainfo" ] || fail "the metadata $datadir/metainfo/$app_id.metainfo.xml is missing"

svg=$icons/scalable/apps/$app_id.svg
if [ -f "$svg" ]; then
  grep -q '<svg' "$svg" || fail "the scalable icon is not an SVG picture"
else
  fail "the scalable icon $datadir/icons/hicolor/scalable/apps/$app_id.svg is missing"
fi

# A PNG file opens with an 8-byte signature; its IHDR chunk then gives the
# width and the height as 4-byte big-endian numbers at bytes 16 and 20.
png_dimensions() {
  local bytes
  read -r -a bytes <<<"$(od -An -tu1 -N24 "$1" | tr -s ' \n' '  ')"
  [ "${#bytes[@]}" -eq 24 ] || return 1
  [ "${bytes[*]:0:8}" = "137 80 78 71 13 10 26 10" ] || return 1
  echo "$(((bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19]))x$(((bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23]))"
}
for size in "${icon_sizes[@]}"; do
  png=$icons/${size}x${size}/apps/$app_id.png
  if [ ! -f "$png" ]; then
    fail "the icon $datadir/icons/hicolor/${size}x${size}/apps/$app_id.png is missing"
  elif ! dimensions=$(png_dimensions "$png"); then
    fail "the ${size}x${size} icon is not a PNG picture"
  elif [ "$dimensions" != "${size}x${size}" ]; then
    fail "the ${size}x${size} icon measures $dimensions"
  fi
done

if [ -f "$desktop" ]; then
  grep -qx "Exec=ferrowick" "$desktop" || fail "the launcher does not start ferrowick"
  grep -qx "Icon=$app_id" "$desktop" || fail "the launcher's icon is not $app_id"
fi
if [ -f "$metainfo" ]; then
  grep -q "<id>$app_id</id>" "$metainfo" || fail "the metadata's id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $app_id.desktop"
  # Releases are listed newest first: the first one is this version.
  newest=$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n 1 | sed 's/.*version="\([^"]*\)"/\1/')
  [ "$newest" = "$version" ] ||
    fail "the metadata's newest release is \"$newest\", not this version $version: add a <release> entry"
fi

validated=0
if command -v desktop-file-validate >/dev/null 2>&1; then
  if [ -f "$desktop" ]; then
    echo "desktop-file-validate $app_id.desktop:"
    if desktop-file-validate "$desktop"; then
      validated=$((validated + 1))
    else
      fail "desktop-file-validate rejects the launcher"
    fi
  fi
else
  echo "SKIP: desktop-file-validate is not installed (Debian package desktop-file-utils); the launcher is not validated"
fi
if command -v appstreamcli >/dev/null 2>&1; then
  if [ -f "$metainfo" ]; then
    echo "appstreamcli validate --no-net $app_id.metainfo.xml:"
    if appstreamcli validate --no-net "$metainfo"; then
      validated=$((validated + 1))
    else
      fail "appstreamcli rejects the metadata"
    fi
  fi
else
  echo "SKIP: appstreamcli is not installed (Debian package appstream); the metadata is not validated"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
if [ "$validated" -eq 0 ]; then
  echo "the files are in place, but no validator could run: skipped"
  exit 77
fi
echo "the installation is complete and valid"
