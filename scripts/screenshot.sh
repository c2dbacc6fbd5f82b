#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of the main window, from
# the running program (offscreen, no display needed).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh" tests
./build/tools_screenshot docs/screenshot.png
echo "docs/screenshot.png"
