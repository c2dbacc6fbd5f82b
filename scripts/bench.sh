#!/usr/bin/env bash
# Installs what is missing, builds and runs every benchmark; each prints
# its figures next to their budgets and fails when a budget is missed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh" tests
export QT_QPA_PLATFORM=offscreen
status=0
for bench in build/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" || status=1
done
exit $status
