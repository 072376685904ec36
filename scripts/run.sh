#!/usr/bin/env bash
# Sets up, builds and starts the client (with the bundled chat server when
# nothing listens on 127.0.0.1:3036 yet).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
program="${ORVIX_BUILD_DIR:-$here/build}/program"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "orvix-client: no display found; run it on a desktop, or headless with: xvfb-run -a $0" >&2
  exit 1
fi

if [ -x "$program/orvix-server" ] && ! (exec 3<>/dev/tcp/127.0.0.1/3036) 2>/dev/null; then
  nohup "$program/orvix-server" >/dev/null 2>&1 &
fi
cd "$program"
exec ./orvix-client
