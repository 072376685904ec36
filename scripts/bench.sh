#!/usr/bin/env bash
# Builds and runs every benchmark and prints their figures, each beside the
# reference it is measured against, then a summary of the goals:
#   flood    lines through a real main window against ncat, in chat and TelNet
#            mode, all three terminators, with and without "Log chat", and
#            over TLS
#   idle     a connected client with nothing arriving (and with Auto reconnect)
#   start-up the first shown window against an empty Qt Widgets window
#   tone     images per second for the six event tones
# Builds into build/ (or $ORVIX_BUILD_DIR).
#
#   scripts/bench.sh [--quick]
#
# --quick runs shorter versions (100,000 flood lines, 10 s of idling, fewer
# start-up runs) for a look; the figures for the record come without it.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVIX_BUILD_DIR:-$here/build}

lines=1000000
idle_seconds=30
startup_runs=15
if [[ "${1:-}" == "--quick" ]]; then
  lines=100000
  idle_seconds=10
  startup_runs=5
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" --target orvix-client bench_flood bench_idle bench_startup bench_tone || exit 1

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
summary=$(mktemp)
out=$(mktemp)
trap 'rm -f "$summary" "$out"' EXIT
failed=0

# Runs one benchmark, shows its output and keeps its goal lines for the summary.
run() {
  local name="${1##*/} ${*:2}"
  echo
  echo "\$ $name"
  # Qt's notes about the platform and the runtime directory are not figures.
  "$@" 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2) | tee "$out"
  local status=${PIPESTATUS[0]}
  grep -E '^goal' "$out" | sed "s|^|  $name: |" >> "$summary"
  # 77: the benchmark could not run here (a program it needs is missing).
  if [[ $status -eq 77 ]]; then echo "  $name: not run here" >> "$summary"; fi
  if [[ $status -ne 0 && $status -ne 77 ]]; then failed=$((failed + 1)); fi
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores," \
     "$(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo), $(uname -sr)"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build:   $build ($(grep -m1 CMAKE_BUILD_TYPE: "$build/CMakeCache.txt" | cut -d= -f2)), Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6)"

for mode in chat telnet; do
  for term in 0 1 2; do
    for logchat in "" "--log"; do
      args=(--lines "$lines" --term "$term")
      [[ $mode == telnet ]] && args+=(--telnet)
      [[ -n $logchat ]] && args+=(--log)
      run "$build/bench/bench_flood" "${args[@]}"
    done
  done
done
# Memory flat in N: the same stream at a tenth of the length.
run "$build/bench/bench_flood" --lines $((lines / 10)) --no-ncat
# The chat-mode stream over TLS, against the plain run above.
run "$build/bench/bench_flood" --lines "$lines" --tls

run "$build/bench/bench_idle" --seconds "$idle_seconds"
run "$build/bench/bench_idle" --seconds "$idle_seconds" --reconnect --reference-seconds 0
run "$build/bench/bench_startup" --runs "$startup_runs" --explain
run "$build/bench/bench_tone"

echo
echo "summary:"
cat "$summary"
echo "  $failed benchmark run(s) missed a goal or failed"
exit $((failed > 0))
