#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite (no
# display needed: the tests draw offscreen).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh" tests
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)"
