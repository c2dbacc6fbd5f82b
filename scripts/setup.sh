#!/usr/bin/env bash
# Installs the Debian packages Ferrowick and its tests need (only those
# missing; acl lets the tests give a file an access control list, the
# desktop and AppStream validators check the installed files; file and
# dpkg-dev let `cpack -G DEB` work out the libraries the package depends
# on, and lintian checks the package; libelf-dev and pkg-config read ELF
# files, and avr-gcc with avr-libc and binutils-avr rebuild the ELF test
# file; avrdude reads and writes the simulated chips as another programmer
# does; clang-format-14 checks that the sources keep the house style) and
# builds it into ./build. Sourced by run.sh and test.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

packages=(g++ cmake ninja-build qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core fonts-liberation2 acl desktop-file-utils appstream
  file dpkg-dev lintian libelf-dev pkg-config gcc-avr avr-libc binutils-avr avrdude clang-format-14)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
