#!/usr/bin/env bash
# Installs the Debian packages one purpose needs (only those missing, with
# sudo when not root) and builds into ./build. Sourced with the purpose:
#   program  builds the program alone, with every core (run.sh)
#   tests    also installs what the tests, the benchmarks and the Debian
#            package need, and builds everything (test.sh, bench.sh,
#            screenshot.sh)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The compiler and build tools, Qt, libelf and pkg-config (the program reads
# avr-gcc's ELF files), the fonts the windows were laid out with, lrelease
# (qt6-l10n-tools) that compiles the window's German texts, and Qt's own
# German texts for its standard dialogs (qt6-translations-l10n).
program_packages=(g++ cmake ninja-build qt6-base-dev qt6-base-dev-tools libgl-dev libelf-dev pkg-config
  fonts-dejavu-core fonts-liberation2 qt6-l10n-tools qt6-translations-l10n)
# acl lets the tests give a file an access control list; the desktop and
# AppStream validators check the installed files; file and dpkg-dev let
# `cpack -G DEB` work out the libraries the package depends on (dpkg-dev
# also gives the build Debian's hardening flags), and lintian checks the
# package; avr-gcc with avr-libc and binutils-avr rebuild the
# ELF test file; avrdude reads and writes the simulated chips as another
# programmer does; clang-format-14 checks that the sources keep the house
# style; xvfb is the X display the window's benchmark also runs on.
test_packages=(acl desktop-file-utils appstream file dpkg-dev lintian gcc-avr avr-libc binutils-avr avrdude
  clang-format-14 xvfb)

case ${1:-} in
program)
  packages=("${program_packages[@]}")
  # The packages' recommendations (more development packages, mostly)
  # would add a hundred packages the program does not need.
  install=(--no-install-recommends)
  build=(--target ferrowick -j "$(nproc)")
  ;;
tests)
  packages=("${program_packages[@]}" "${test_packages[@]}")
  install=()
  build=()
  ;;
*)
  echo "usage: source scripts/setup.sh program|tests" >&2
  exit 2
  ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  # sudo drops the caller's environment: the setting goes through env.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${install[@]}" "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build "${build[@]}"
