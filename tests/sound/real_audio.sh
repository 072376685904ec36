#!/usr/bin/env bash
# Real audio through the client's sound output, on a private PulseAudio server
# with a null sink whose monitor we record and judge with sox.
#   real_audio.sh HELPER audio      the attention tone plays whole near 1500 Hz
#                                   and about 200 ms; a sound offered meanwhile
#                                   is dropped; a synchronous file returns when
#                                   it has played; without a server every call
#                                   comes back at once
#   real_audio.sh HELPER exit-loop  200 runs that play and exit (at once, in the
#                                   middle of a tone, after it) end cleanly
#   real_audio.sh HELPER frozen     a server that stops answering holds up no call
# HELPER is the orvix-sound-check program. Exit 77 (skipped) when the sound
# tools are not installed.
set -euo pipefail

helper=${1:?usage: real_audio.sh HELPER audio|exit-loop|frozen}
mode=${2:-audio}
for tool in pulseaudio pactl parecord sox timeout; do
  command -v "$tool" >/dev/null || { echo "real_audio: $tool is not installed, skipping"; exit 77; }
done

work=$(mktemp -d)
# Clients find the server through these, and no cookie lands in the home folder.
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
recorder=""
server=""

cleanup() {
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null || true
  if [ -n "$server" ]; then
    kill -CONT "$server" 2>/dev/null || true
    kill "$server" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "real_audio: FAILED: $*" >&2; exit 1; }

# Polls a condition every 50 ms for at most $1 seconds.
wait_until() {
  local bound=$1; shift
  local tries=$((bound * 20))
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

# The server runs as the calling user, even as root, and never exits by itself.
pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 -n \
  --log-target="file:$work/pulse.log" \
  --load="module-null-sink sink_name=ci_sink rate=44100 channels=1" \
  --load="module-native-protocol-unix auth-anonymous=1" 2>/dev/null ||
  fail "pulseaudio did not start: $(cat "$work/pulse.log" 2>/dev/null)"
wait_until 20 test -s "$XDG_RUNTIME_DIR/pulse/pid" || fail "no pid file from pulseaudio"
server=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
wait_until 20 pactl info >/dev/null 2>&1 || fail "pulseaudio does not answer"

bytes_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
recorded_beyond() { [ "$(bytes_of "$1")" -gt "$2" ]; }

# A fresh null sink works in 2-second blocks until a client asks for low
# latency; the recorder asks for it (without it the recording came out silent)
# and keeps the sink quick for as long as it runs. 44100 frames of 2 bytes a
# second: two seconds recorded means the sink has settled.
start_recorder() {
  parecord --latency-msec=20 -d ci_sink.monitor --rate=44100 --channels=1 \
    --format=s16le --file-format=wav "$1" &
  recorder=$!
  wait_until 30 recorded_beyond "$1" 176400 || fail "the recording does not run"
}

stop_recorder() {
  # Half a second more, so that the end of the last sound is in the file.
  local now
  now=$(bytes_of "$1")
  wait_until 30 recorded_beyond "$1" $((now + 44100)) || fail "the recording stalled"
  kill -INT "$recorder"
  wait "$recorder" || true
  recorder=""
}

# stat of one band of the recording, leading and trailing quiet removed.
band_stat() {
  sox "$1" -n sinc "$2" silence 1 0.0005 "$3" reverse silence 1 0.0005 "$3" reverse stat 2>&1
}
field() { awk -F: -v k="$1" '$1 ~ k { gsub(/ /, "", $2); print $2 }'; }
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

case "$mode" in
audio)
  # A 400 ms 3000 Hz file, 24-bit stereo at 22050 Hz (an encoding sound packs
  # use, converted on the way to the sound server), for the synchronous play.
  sox -n -r 22050 -c 2 -b 24 -e signed "$work/file.wav" synth 0.4 sine 3000 vol 0.5
  start_recorder "$work/rec.wav"
  "$helper" attention || fail "the layer's answers in the attention scenario"
  "$helper" file-sync "$work/file.wav" || fail "the layer's answers for the synchronous file"
  stop_recorder "$work/rec.wav"

  # Recording through the null sink's monitor loses up to about 20 ms at the
  # start of any stream (paplay's too); the end arrives whole. A cut tone would
  # come out far shorter than the lower bounds.
  s=$(band_stat "$work/rec.wav" 1000-2000 10%)
  len=$(field Length <<<"$s"); freq=$(field Rough <<<"$s")
  echo "attention tone: ${len} s, about ${freq} Hz"
  within "$len" 0.15 0.26 || fail "attention tone length $len s"
  within "$freq" 1400 1600 || fail "attention tone frequency $freq Hz"

  s=$(sox "$work/rec.wav" -n sinc 300-600 stat 2>&1)
  low=$(field "Maximum amplitude" <<<"$s")
  echo "dropped 440 Hz tone: peak $low"
  within "$low" 0 0.1 || fail "the sound offered during the attention tone was heard (peak $low)"

  s=$(band_stat "$work/rec.wav" 2500-3500 10%)
  len=$(field Length <<<"$s"); freq=$(field Rough <<<"$s")
  echo "synchronous file: ${len} s, about ${freq} Hz"
  within "$len" 0.33 0.46 || fail "file length $len s"
  within "$freq" 2850 3150 || fail "file frequency $freq Hz"

  PULSE_SERVER="unix:$work/no-such-server" timeout 20 "$helper" no-server ||
    fail "without a server"
  ;;
exit-loop)
  start_recorder "$work/rec.wav"
  for i in $(seq 1 200); do
    case $((i % 3)) in
      0) scenario=exit-at-once ;;
      1) scenario=exit-playing ;;
      2) scenario=exit-idle ;;
    esac
    status=0
    timeout 30 "$helper" "$scenario" >"$work/run.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "run $i ($scenario) ended with status $status: $(cat "$work/run.log")"
  done
  echo "200 runs ended cleanly"
  ;;
frozen)
  kill -STOP "$server"
  # The synchronous call waits its 100 ms and 3 s of margin, the exit 5 s for
  # the stuck sound thread: far below the library's own 30 s.
  timeout 20 "$helper" frozen || fail "with a frozen server"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "real_audio $mode: ok"
