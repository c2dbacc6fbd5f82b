#!/usr/bin/env bash
# Installs what is missing, builds and starts Ferrowick.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec ./build/ferrowick
