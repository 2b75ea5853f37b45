#!/usr/bin/env bash
# Runs a command on the Xvfb display with a window manager beside it, so that
# maximize, minimize and full screen behave as on a desktop.
#
# The window manager is the desktop's, not the client's: should it end while
# the lane runs (seen once in many runs, the cause unknown), every later file
# of the lane would meet windows nobody manages. It is started again at once,
# and the lane's output says that it ended, with what it printed last.
set -euo pipefail
said=$(mktemp)
(
  wm=
  trap 'kill $wm 2>/dev/null; wait $wm 2>/dev/null; exit 0' TERM
  while true; do
    openbox --sm-disable >/dev/null 2>"$said" &
    wm=$!
    status=0
    wait "$wm" || status=$?
    echo "with-wm: the window manager ended (status $status; it said: $(tail -c 400 "$said" | tr '\n' ' ')); starting it again" >&2
    sleep 0.2
  done
) &
keeper=$!
trap 'kill $keeper 2>/dev/null || true; wait $keeper 2>/dev/null || true; rm -f "$said"' EXIT
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
"$@"
