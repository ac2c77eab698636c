#!/usr/bin/env bash
# Runs a test program under openbox on a throwaway X server (xvfb-run), as a desktop user
# runs the program: with a window manager that frames every window with a title bar.
#   with-openbox.sh PROGRAM [ARGS...]
set -euo pipefail
if [ -z "${WITH_OPENBOX_INNER:-}" ]; then
  export WITH_OPENBOX_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
openbox --sm-disable &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
# openbox is ready once it announces itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start" >&2; exit 1; }
# It announces itself before it manages windows: a window mapped in that moment stays
# unframed.
sleep 1
QT_QPA_PLATFORM=xcb "$@"
