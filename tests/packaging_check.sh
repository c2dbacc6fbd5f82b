#!/usr/bin/env bash
# Installs Ferrowick into a temporary prefix and checks that it lands as a
# desktop program: the executable, the launcher, the icon in every size, the
# AppStream metadata, the manual page (describing exactly the options the
# program knows) and the changelog. The launcher goes through desktop-file-validate
# and the metadata through appstreamcli when those are installed. Then makes
# the Debian package into a temporary folder and checks that it depends on
# the package of every library the program links, holds the manual page and
# passes lintian, when installed, with no hardening feature missing; and
# that the package is refused when dpkg-shlibdeps answers nothing. A missing tool is skipped with a message.
# Exits 77 (skipped) when the files are all in place but no validator could
# run.
#
# Usage: packaging_check.sh CMAKE CPACK BUILD_DIR CONFIG BINDIR DATADIR MANDIR VERSION APP_ID "SIZES"
set -euo pipefail

if [ $# -ne 10 ]; then
  echo "usage: $0 CMAKE CPACK BUILD_DIR CONFIG BINDIR DATADIR MANDIR VERSION APP_ID \"SIZES\"" >&2
  exit 2
fi
cmake_command=$1
cpack_command=$2
build_dir=$3
config=$4
bindir=$5
datadir=$6
mandir=$7
version=$8
app_id=$9
read -r -a icon_sizes <<<"${10}"

work=$(mktemp -d "${TMPDIR:-/tmp}/ferrowick-install.XXXXXX")
# Both an installation and cpack write the build folder's
# install_manifest.txt; the one of the user's own installation comes back.
manifest=$build_dir/install_manifest.txt
[ ! -f "$manifest" ] || cp -p "$manifest" "$work/install_manifest.txt"
restore() {
  if [ -f "$work/install_manifest.txt" ]; then
    cp -p "$work/install_manifest.txt" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$work"
}
trap restore EXIT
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
manpage=$prefix/$mandir/man1/ferrowick.1.gz
changelog=$prefix/$datadir/doc/ferrowick/changelog.gz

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
  grep -qx "Exec=ferrowick %f" "$desktop" || fail "the launcher does not start ferrowick with the file opened"
  grep -qx "MimeType=application/x-ihex;" "$desktop" || fail "the launcher does not take Intel HEX files"
  mime=$prefix/$datadir/mime/packages/$app_id.xml
  if [ -f "$mime" ]; then
    grep -q '<mime-type type="application/x-ihex">' "$mime" || fail "the MIME definition does not define application/x-ihex"
    if command -v xmllint >/dev/null 2>&1; then
      xmllint --noout "$mime" || fail "the MIME definition is no well-formed XML"
    fi
  else
    fail "the MIME definition $datadir/mime/packages/$app_id.xml is missing"
  fi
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

# The manual page's OPTIONS describe exactly the options of --help: each
# option is the tag of a paragraph there (in roff, "\-" is a hyphen).
if [ ! -f "$manpage" ]; then
  fail "the manual page $mandir/man1/ferrowick.1.gz is missing"
elif ! gzip -dc "$manpage" >"$work/manpage.1"; then
  fail "the manual page is not compressed with gzip"
elif [ -x "$program" ]; then
  # The options start their lines, two spaces in; their texts are further in.
  "$program" --help | sed -n 's/^  \(-[a-z], \)\?--\([a-z][a-z-]*\).*/\2/p' | sort -u >"$work/options.txt" || true
  awk '/^\.SH/ { options = ($0 ~ /^\.SH OPTIONS/) } options && tag { print; tag = 0 } options && /^\.TP/ { tag = 1 }' \
    "$work/manpage.1" | sed 's/\\-/-/g' | grep -o -- '--[a-z][a-z-]*' | sed 's/^--//' | sort -u >"$work/described.txt"
  [ -s "$work/options.txt" ] || fail "ferrowick --help lists no options"
  for option in $(comm -23 "$work/options.txt" "$work/described.txt"); do
    fail "the manual page's OPTIONS do not describe --$option"
  done
  for option in $(comm -13 "$work/options.txt" "$work/described.txt"); do
    fail "the manual page describes --$option, which ferrowick --help does not know"
  done
fi
# The package's changelog starts with this version.
if [ -f "$changelog" ]; then
  newest=$(gzip -dc "$changelog" | sed -n '1s/^ferrowick (\([^)]*\)).*/\1/p')
  [ "$newest" = "$version" ] ||
    fail "the changelog's newest entry is \"$newest\", not this version $version: add an entry to packaging/changelog"
else
  fail "the changelog $datadir/doc/ferrowick/changelog.gz is missing"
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

# The Debian package, made as `cpack -G DEB` in the build folder makes it.
make_package() {
  local command=("$cpack_command" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$1")
  [ -z "$config" ] || command+=(-C "$config")
  "${command[@]}" >"$1.log" 2>&1
}
missing=()
for tool in dpkg-deb dpkg-query dpkg-shlibdeps file objdump ldd; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIP: ${missing[*]} not installed (Debian packages dpkg, dpkg-dev, file, binutils); the Debian package is not checked"
elif ! make_package "$work/deb"; then
  cat "$work/deb.log"
  fail "cpack -G DEB failed"
else
  deb=$(find "$work/deb" -maxdepth 1 -name "ferrowick_${version}_*.deb")
  if [ -z "$deb" ]; then
    fail "cpack made no ferrowick_${version}_*.deb"
  else
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "the package depends on: $depends"
    # The package names alone, one a line, without versions.
    tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (:].*//' >"$work/depends.txt"
    # Each library the program links comes from a package the package depends on.
    ldd "$program" >"$work/ldd.txt"
    for library in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
      path=$(awk -v name="$library" '$1 == name && $2 == "=>" && $3 ~ /^\// { print $3 }' "$work/ldd.txt")
      owner=""
      # A merged /usr knows the library by more than one path.
      if [ -n "$path" ]; then
        for candidate in "$path" "/usr$path" "$(readlink -f "$path")"; do
          owner=$(dpkg-query -S "$candidate" 2>/dev/null | sed -n '1s/[:,].*//p') && [ -n "$owner" ] && break
        done
      fi
      if [ -z "$owner" ]; then
        fail "no installed package provides $library (${path:-not found}), which the program links"
      elif ! grep -qxF "$owner" "$work/depends.txt"; then
        fail "the package does not depend on $owner, which provides $library"
      fi
    done
    dpkg-deb -c "$deb" >"$work/contents.txt"
    grep -q " \./usr/$mandir/man1/ferrowick\.1\.gz$" "$work/contents.txt" ||
      fail "the package holds no manual page /usr/$mandir/man1/ferrowick.1.gz"
    if command -v lintian >/dev/null 2>&1; then
      echo "lintian $(basename "$deb"):"
      if lintian --fail-on error "$deb"; then
        validated=$((validated + 1))
      else
        fail "lintian finds errors in the package"
      fi
      # The program is built with Debian's hardening flags; lintian tells
      # a missing one only as information.
      hardening=$(lintian --display-info --tags hardening-no-relro,hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie "$deb") ||
        fail "lintian could not check the hardening: $hardening"
      [ -z "$hardening" ] || fail "the program is built without some of Debian's hardening flags: $hardening"
    else
      echo "SKIP: lintian is not installed (Debian package lintian); the package is not checked by it"
    fi
  fi
  # A dpkg-shlibdeps that answers nothing must stop the package rather than
  # leave the libraries out of its dependencies.
  mkdir -p "$work/silent"
  printf '#!/bin/sh\nexit 0\n' >"$work/silent/dpkg-shlibdeps"
  chmod +x "$work/silent/dpkg-shlibdeps"
  if PATH=$work/silent:$PATH make_package "$work/refused"; then
    fail "cpack made a package although dpkg-shlibdeps named no dependency"
  elif ! grep -q "The Debian package is not made" "$work/refused.log"; then
    cat "$work/refused.log"
    fail "cpack failed without saying that the dependencies could not be worked out"
  elif [ -n "$(find "$work/refused" -maxdepth 1 -name '*.deb')" ]; then
    fail "cpack left a package behind although it failed"
  fi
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
