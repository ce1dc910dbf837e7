#!/usr/bin/env bash
# Waits until the window manager on DISPLAY takes new windows. A window manager announces itself
# (_NET_SUPPORTING_WM_CHECK on the root window) before its start is over, and a window mapped in
# between may never be mapped: a program that waits for its window to show (SDL does) then waits
# for ever. So a small probe window is mapped, again and again, until the window manager has taken
# one (it gives it WM_STATE). Exit 0 once one was taken, 1 if none was within about a minute.
set -u
for tool in xprop xlogo; do
  command -v "$tool" >/dev/null || { echo "wait_for_wm: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
announced() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for _ in $(seq 1 200); do
  announced && break
  sleep 0.05
done
announced || { echo "wait_for_wm: no window manager announced itself" >&2; exit 1; }
title="dova-wm-probe-$$"
for _ in $(seq 1 20); do
  xlogo -geometry 8x8+0+0 -title "$title" >/dev/null 2>&1 &
  probe=$!
  taken=1
  for _ in $(seq 1 40); do
    if xprop -name "$title" WM_STATE 2>/dev/null | grep -q 'window state'; then
      taken=0
      break
    fi
    kill -0 "$probe" 2>/dev/null || break
    sleep 0.05
  done
  kill "$probe" 2>/dev/null
  wait "$probe" 2>/dev/null
  [ "$taken" = 0 ] && exit 0
done
echo "wait_for_wm: the window manager took no window" >&2
exit 1
