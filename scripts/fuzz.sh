#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one for
# a bounded time, one after another, printing per target the executions, the
# coverage reached and the findings.
#
#   scripts/fuzz.sh [-t SECONDS] [TARGET...]
#
# SECONDS is the time per target (default 60, or $FUZZ_SECONDS). TARGET names
# are those of fuzz/<target>.cpp; without any, every target runs. The seed
# inputs in fuzz/corpus/<target>/ are only read; what a run learns goes to
# build-fuzz/corpus/<target>/ and is reused by the next run. A finding (crash,
# broken invariant, leak, timeout, out of memory) is saved under
# build-fuzz/findings/<target>/ and makes the script exit with status 1.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${ORVIX_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"

while getopts "t:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
for t in "${targets[@]}"; do
  [ -f "$here/fuzz/$t.cpp" ] || { echo "fuzz: no target $t (fuzz/$t.cpp)" >&2; exit 2; }
done

command -v clang++ >/dev/null || "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVIX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target $(printf 'fuzz_%s ' "${targets[@]}")

# Inputs longer than the receive buffer matter to the framer; the guide file
# the RTF reader takes may be longer than any chat line or settings file.
max_len() {
  case $1 in
    receive_framer) echo 12000 ;;
    rtf_reader) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

export LC_ALL=C.UTF-8
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

summary=()
found_any=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$build/fuzz-$t.log"
  before=$(find "$findings" -type f | wc -l)
  echo "== $t: ${seconds}s"
  set +e
  "$build/fuzz/fuzz_$t" "$corpus" "$here/fuzz/corpus/$t" \
    -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1
  status=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  units=$(find "$corpus" -type f | wc -l)
  after=$(find "$findings" -type f | wc -l)
  new=$((after - before))
  if [ "$status" -ne 0 ] || [ "$new" -gt 0 ]; then
    found_any=1
    echo "   FINDING (exit $status), see $log"
    grep -m1 -A3 -E 'invariant broken|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' "$log" | sed 's/^/   /' || true
    sed -n 's/.*Test unit written to /   saved: /p' "$log"
  fi
  line="$(printf '%-18s execs %-10s (%s/s)  %-22s corpus %-5s findings %s' "$t" "${execs:-?}" "${rate:-?}" "${cov:-cov: ?}" "$units" "$new")"
  echo "   $line"
  summary+=("$line")
done

echo
echo "fuzz summary (${seconds}s per target):"
printf '  %s\n' "${summary[@]}"
exit "$found_any"
