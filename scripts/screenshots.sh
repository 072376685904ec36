#!/usr/bin/env bash
# Retakes the README's screenshots (docs/main-window-<style>.png) from the
# real client, one per widget style, each on its own virtual display: the
# client in a scratch program folder, connected to the bundled server, with a
# few lines of chat from a second user. Needs the two programs built
# (./scripts/run.sh or ./scripts/build.sh) and Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program="${ORVIX_BUILD_DIR:-$here/build}/program"
work=$(mktemp -d)
pids=()
cleanup() {
  # Newest first: each client before the display it runs on.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 20 seconds for a command to succeed.
await() { for _ in $(seq 1 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }

# The bundled server on a free port.
"$program/orvix-server" --address 127.0.0.1 --port 0 >"$work/server.out" 2>&1 &
pids+=($!)
await grep -q "listening on" "$work/server.out"
port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$work/server.out" | head -1)

shoot() {
  local style=$1 display=$2
  local name=${style,,}
  local out="$here/docs/main-window-$name.png" dir="$work/$name"
  mkdir -p "$dir/fb"
  cp "$program/orvix-client" "$dir/"
  # Auto reconnect connects two seconds after the start.
  printf '[Data]\r\nServer=127.0.0.1\r\nPort=%s\r\nName=Bundled server\r\nUser=Ann\r\nTelNet=0\r\nReconnect=1\r\nReconnectDelay=2\r\nWordWrap=0\r\nEcho=1\r\n' \
    "$port" >"$dir/OrvixClient.Ini"
  printf '127.0.0.1\t%s\tBundled server\r\nchat.example.org\t3036\tExample chat\r\n' "$port" >"$dir/ServerList.txt"
  Xvfb ":$display" -screen 0 900x700x24 -fbdir "$dir/fb" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  await xdpyinfo -display ":$display"
  DISPLAY=":$display" "$dir/orvix-client" -style "$style" >"$dir/client.out" 2>&1 &
  local client=$!
  pids+=($client)
  await xwininfo -display ":$display" -name "Orvix Client 3.0"
  # Another user says hello once the client has connected and logged on.
  sleep 4
  printf '<Bob>Hello Ann, welcome back\r\n<Bob>The notes are at http://www.orvix.example/notes\r\n' |
    ncat --send-only 127.0.0.1 "$port" || true
  sleep 2
  local geometry
  geometry=$(xwininfo -display ":$display" -name "Orvix Client 3.0")
  local x y w h
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geometry")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geometry")
  w=$(awk '/Width:/ {print $2}' <<<"$geometry")
  h=$(awk '/Height:/ {print $2}' <<<"$geometry")
  python3 - "$dir/fb/Xvfb_screen0" "$out" "$x" "$y" "$w" "$h" <<'PY'
# Cuts the window out of the virtual display's frame buffer (an XWD image)
# and writes it as a PNG.
import struct, sys, zlib
src, out, x, y, w, h = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
data = open(src, "rb").read()
head = struct.unpack(">25I", data[:100])
header_size, bpp, bytes_per_line, ncolors = head[0], head[11], head[12], head[19]
byte_order = head[7]
if bpp != 32: sys.exit("expected 32 bits per pixel")
pixels = header_size + ncolors * 12
rows = []
for row in range(y, y + h):
    start = pixels + row * bytes_per_line + x * 4
    line = data[start:start + w * 4]
    rgb = bytearray()
    for i in range(0, len(line), 4):
        b0, b1, b2, b3 = line[i:i + 4]
        rgb += bytes((b2, b1, b0)) if byte_order == 0 else bytes((b1, b2, b3))
    rows.append(b"\0" + bytes(rgb))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(out, "wb").write(png)
PY
  kill "$client" 2>/dev/null || true
  echo "wrote $out (${w}x${h})"
}

n=$((90 + RANDOM % 100))
shoot fusion "$n"
shoot windows "$((n + 1))"
# A dark desktop style (Debian's adwaita-qt6).
shoot Adwaita-Dark "$((n + 2))"
