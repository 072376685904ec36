#!/usr/bin/env bash
# Builds and runs every benchmark and prints their figures, each beside the
# reference it is measured against, then a summary of the goals:
#   flood    lines through a real main window against ncat, in chat and TelNet
#            mode, all three terminators, with and without "Log chat", and
#            over TLS, and on a real X server (Xvfb), and started at ten
#            places between two beats of the 250 ms tick
#   idle     a connected client with nothing arriving (and with Auto reconnect,
#            and unfocused)
#   start-up the first shown window against an empty Qt Widgets window and a
#            window with the client's libraries and a line of text (and, to
#            explain the difference, with the client's controls as plain Qt
#            widgets)
#   tone     images per second for the six event tones
#   server   the bundled server with 100 to 5,000 clients, with and without a
#            flooder, alone and two joined through Redis (figures only)
# Builds into build/ (or $ORVIX_BUILD_DIR).
#
#   scripts/bench.sh [--quick]
#
# --quick runs shorter versions (100,000 flood lines, 10 s of idling, fewer
# start-up runs, the server with 100 and 1,000 clients only) for a look; the
# figures for the record come without it.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVIX_BUILD_DIR:-$here/build}

lines=1000000
idle_seconds=30
# The medians of 15 runs moved by about 0.05 in ratio from one run of the
# benchmark to the next on a shared host; 25 runs narrow that.
startup_runs=25
server_args=()
if [[ "${1:-}" == "--quick" ]]; then
  lines=100000
  idle_seconds=10
  startup_runs=5
  server_args=(--quick)
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" --target orvix-client orvix-server bench_flood bench_idle bench_startup bench_tone bench_server || exit 1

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

# The processor time a flood run printed, in seconds: from the file given, or
# from the input.
cpu_of() { sed -n 's/^client: \([0-9.]*\) s of CPU time.*/\1/p' "${1:--}"; }
# The median of the figures given.
median_of() { printf '%s\n' "$@" | sed '/^$/d' | sort -g | awk '{ f[NR] = $1 } END { if (NR) print f[int((NR + 1) / 2)] }'; }
# The medians of five processor times each of two flood commands, given as
# the names of two arrays: the figures of the runs shown (arguments 1 and 2)
# and four more of each without ncat, taken in turn (A B A B), so that both
# sides of a ratio see the same machine. One run alone moves by a fifth on a
# shared virtual machine, and a burst of other work lasts seconds: three runs
# in a row can all fall in it. Prints "A B".
paired_cpu() {
  local a=("$1") b=("$2")
  local -n cmd_a=$3 cmd_b=$4
  for _ in 1 2 3 4; do
    a+=("$("${cmd_a[@]}" --no-ncat 2>/dev/null | cpu_of)")
    b+=("$("${cmd_b[@]}" --no-ncat 2>/dev/null | cpu_of)")
  done
  echo "$(median_of "${a[@]}") $(median_of "${b[@]}")"
}
# Prints and keeps a goal line comparing two processor times: name, a, b, bound.
compare_cpu() {
  local line
  line=$(awk -v n="$1" -v a="$2" -v b="$3" -v max="$4" 'BEGIN {
    if (a == "" || b == "" || b <= 0) { printf "goal:   %s: not measured\n", n; exit }
    r = a / b; printf "goal:   %s: %.2fx (%.3f s against %.3f s of CPU), %s\n", n, r, a, b, (r <= max ? "met" : "MISSED") }')
  echo "$line"
  echo "$line" | sed "s|^|  bench_flood: |" >> "$summary"
  [[ $line == *MISSED* ]] && failed=$((failed + 1))
}

for mode in chat telnet; do
  for term in 0 1 2; do
    args=(--lines "$lines" --term "$term")
    [[ $mode == telnet ]] && args+=(--telnet)
    off_cmd=("$build/bench/bench_flood" "${args[@]}")
    log_cmd=("$build/bench/bench_flood" "${args[@]}" --log)
    run "${off_cmd[@]}"
    off_shown=$(cpu_of "$out")
    run "${log_cmd[@]}"
    read -r off_cpu log_cpu <<<"$(paired_cpu "$off_shown" "$(cpu_of "$out")" off_cmd log_cmd)"
    compare_cpu "$mode mode, terminator $term: \"Log chat\" at most 1.5x the CPU without (medians of 5 runs, in turn)" "$log_cpu" "$off_cpu" 1.5
  done
done

# The chat-mode CR LF stream on a real X server (a private Xvfb), against the
# same stream on the offscreen platform, run in turn with it.
if command -v Xvfb >/dev/null; then
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [[ -s $displayfile ]] && break; sleep 0.1; done
  if [[ -s $displayfile ]]; then
    xcb_cmd=(env DISPLAY=":$(cat "$displayfile")" QT_QPA_PLATFORM=xcb "$build/bench/bench_flood" --lines "$lines")
    offscreen_cmd=(env QT_QPA_PLATFORM=offscreen "$build/bench/bench_flood" --lines "$lines")
    DISPLAY=":$(cat "$displayfile")" QT_QPA_PLATFORM=xcb run "$build/bench/bench_flood" --lines "$lines" --no-ncat
    xcb_shown=$(cpu_of "$out")
    offscreen_shown=$("${offscreen_cmd[@]}" --no-ncat 2>/dev/null | cpu_of)
    read -r xcb_cpu offscreen_cpu <<<"$(paired_cpu "$xcb_shown" "$offscreen_shown" xcb_cmd offscreen_cmd)"
    compare_cpu "a real X server (Xvfb) at most 1.3x the CPU per line of offscreen (medians of 5 runs, in turn)" "$xcb_cpu" "$offscreen_cpu" 1.3
  else
    echo "  bench_flood on Xvfb: not run here" >> "$summary"
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -f "$displayfile"
else
  echo "  bench_flood on Xvfb: not run here (no Xvfb)" >> "$summary"
fi
# Memory flat in N: the same stream at a tenth of the length.
run "$build/bench/bench_flood" --lines $((lines / 10)) --no-ncat
# The chat-mode stream over TLS, against the plain run above.
run "$build/bench/bench_flood" --lines "$lines" --tls
# The tick's phase. The runs above start the stream a few milliseconds after
# Timer1 started with the window, so that its first beat comes just after
# the processing: close to the best case. The last lines wait longest when
# the processing ends just after a beat; here the chat-mode stream starts at
# ten places between two beats.
for phase in 0 25 50 75 100 125 150 175 200 225; do
  run "$build/bench/bench_flood" --lines "$lines" --phase "$phase"
done

run "$build/bench/bench_idle" --seconds "$idle_seconds"
run "$build/bench/bench_idle" --seconds "$idle_seconds" --reconnect --reference-seconds 0
# As the window usually idles: another window has the focus.
run "$build/bench/bench_idle" --seconds "$idle_seconds" --unfocused --reference-seconds 0
run "$build/bench/bench_startup" --runs "$startup_runs" --explain
run "$build/bench/bench_tone"
run "$build/bench/bench_server" "${server_args[@]}"

echo
echo "summary:"
cat "$summary"
echo "  $failed benchmark run(s) missed a goal or failed"
exit $((failed > 0))
