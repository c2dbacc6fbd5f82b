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
# The window's figures once more on an X display of its own, where every
# repaint goes through the X server as on a desktop.
displays=$(mktemp)
Xvfb -displayfd 1 -screen 0 1280x900x24 >"$displays" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do
  [ -s "$displays" ] && break
  sleep 0.1
done
echo "== bench_flash on X display :$(cat "$displays")"
DISPLAY=":$(cat "$displays")" QT_QPA_PLATFORM=xcb build/bench_flash || status=1
kill "$xvfb"
rm -f "$displays"
exit $status
