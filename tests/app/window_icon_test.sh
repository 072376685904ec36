#!/usr/bin/env bash
# The client on a real X server (a private Xvfb): once its main window is on
# the screen, the window carries the program's icon in every size it is made
# in, for the desktop's title bars, task bars and window switchers.
set -euo pipefail
client=$1
work=$(mktemp -d)
xvfb=""
client_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill -KILL "$client_pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
wait_until() {
  local tries=$(( $1 * 50 )); shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.02; done
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
wait_until 30 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# A copy alone in a fresh folder, as at a first start.
mkdir "$work/bin"
cp "$client" "$work/bin/orvix-client"
(cd "$work" && exec env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$work/bin/orvix-client") >"$work/client.log" 2>&1 &
client_pid=$!

window() { xwininfo -root -tree 2>/dev/null | awk '/"Orvix Client 3.0"/ {print $1; exit}'; }
shown() { local id; id=$(window); [ -n "$id" ] && xwininfo -id "$id" | grep -q "Map State: IsViewable"; }
wait_until 60 shown || fail "the main window was not shown: $(cat "$work/client.log")"

icon=$(xprop -id "$(window)" _NET_WM_ICON)
for size in 16 24 32 48 64 128; do
  grep -q "Icon ($size x $size)" <<<"$icon" || fail "no ${size}x${size} icon on the window: $(head -c 300 <<<"$icon")"
done
echo "the window's icon: $(grep -o 'Icon ([0-9]* x [0-9]*)' <<<"$icon" | wc -l) sizes"
