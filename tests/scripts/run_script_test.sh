#!/usr/bin/env bash
# scripts/run.sh on a stand-in tree: it looks for a display before it sets up
# or builds anything, builds only the client and the server, starts the
# server when nothing listens on its port, and stops that server when the
# client ends, however it ends.
set -euo pipefail
run_sh=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/tree/scripts" "$work/tree/build/program"
cp "$run_sh" "$work/tree/scripts/run.sh"
log="$work/log"
cat >"$work/tree/scripts/setup.sh" <<STUB
#!/usr/bin/env bash
echo setup >>"$log"
STUB
cat >"$work/tree/scripts/build.sh" <<STUB
#!/usr/bin/env bash
echo "build \${ORVIX_BUILD_TARGETS:-everything}" >>"$log"
STUB
# The server stand-in only records that it runs; the client stand-in checks
# that the server is up while it runs, then ends with the code it is given.
cat >"$work/tree/build/program/orvix-server" <<STUB
#!/usr/bin/env bash
echo "server \$*" >>"$log"
echo \$\$ >"$work/server.pid"
exec sleep 300
STUB
cat >"$work/tree/build/program/orvix-client" <<STUB
#!/usr/bin/env bash
for i in \$(seq 1 500); do [ -s "$work/server.pid" ] && break; sleep 0.02; done
kill -0 "\$(cat "$work/server.pid")" 2>/dev/null && echo "client with server" >>"$log"
exit \${CLIENT_EXIT:-0}
STUB
chmod +x "$work/tree/scripts/"*.sh "$work/tree/build/program/"*

# Port 0: nothing ever listens there, so the server is always started (the
# real one would pick a free port).
port=0
export ORVIX_BUILD_DIR="$work/tree/build" ORVIX_SERVER_PORT="$port"

# No display: says so at once, before setting up or building anything.
: >"$log"
if env -u DISPLAY -u WAYLAND_DISPLAY "$work/tree/scripts/run.sh" 2>"$work/err"; then fail "ran without a display"; fi
grep -q "no display found" "$work/err" || fail "no word about the display: $(cat "$work/err")"
[ ! -s "$log" ] || fail "did work before looking for a display: $(cat "$log")"

# With a display, for a client that ends normally and one that fails.
for code in 0 3; do
  : >"$log"
  rm -f "$work/server.pid"
  status=0
  DISPLAY=:99 CLIENT_EXIT=$code "$work/tree/scripts/run.sh" >"$work/out" 2>&1 || status=$?
  [ "$status" = "$code" ] || fail "exit $status, expected the client's $code: $(cat "$work/out")"
  expected=$(printf 'setup\nbuild orvix-client orvix-server\nserver --address 127.0.0.1 --port %s\nclient with server' "$port")
  [ "$(cat "$log")" = "$expected" ] || fail "ran: $(cat "$log")"
  pid=$(cat "$work/server.pid")
  for i in $(seq 1 500); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fail "the server it started outlived the client"; fi
  grep -q "started the bundled chat server" "$work/out" || fail "did not say it started the server"
  grep -q "stopped the bundled chat server" "$work/out" || fail "did not say it stopped the server"
done
echo "run.sh: all cases passed"
