#!/usr/bin/env bash
# Installs what the program needs and is missing, builds the program and
# starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh" program
exec ./build/ferrowick
