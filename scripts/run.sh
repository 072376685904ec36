#!/usr/bin/env bash
# Starts the client on this desktop. It first makes sure there is a display,
# then sets up and builds the two programs it runs (the client and the
# bundled chat server; ./scripts/test.sh builds the rest). When nothing
# listens on 127.0.0.1:3036 (ORVIX_SERVER_PORT) yet, it starts the bundled
# server there for the client to connect to, and stops it again when the
# client ends.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "orvix-client: no display found; run it on a desktop, or headless with: xvfb-run -a $0" >&2
  exit 1
fi

"$here/scripts/setup.sh"
ORVIX_BUILD_TARGETS="orvix-client orvix-server" "$here/scripts/build.sh"
program="${ORVIX_BUILD_DIR:-$here/build}/program"
port="${ORVIX_SERVER_PORT:-3036}"

server=
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    echo "orvix-client: stopped the bundled chat server"
  fi
}
trap stop_server EXIT
# A signal to this script ends it the ordinary way, so the server goes too.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

if [ -x "$program/orvix-server" ] && ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  "$program/orvix-server" --address 127.0.0.1 --port "$port" >/dev/null 2>&1 &
  server=$!
  echo "orvix-client: started the bundled chat server on 127.0.0.1:$port; it stops when the client ends"
fi

cd "$program"
status=0
./orvix-client || status=$?
exit "$status"
