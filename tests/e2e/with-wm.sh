#!/usr/bin/env bash
# Runs a command on the Xvfb display with a window manager beside it, so that
# maximize, minimize and full screen behave as on a desktop.
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
"$@"
