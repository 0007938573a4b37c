#!/bin/bash
# The live decoder's CPU per minute of audio, without a sound server: emesig-rx
# --replay (the live path in the audio's own time) over files at 12 kHz drawn at
# random (SNR, carrier offset, drift, card clock, delay), through emesig-path and
# through GNU Radio's channel model (deep_signals.py peer), and over noise alone.
# With BEFORE=another emesig-rx, both run on each file (AFTER= stands for the
# build's) and their events are compared: kind, audio heard, place, character and
# parity (the figures of a character may differ in their last digit). Each
# figure is the least of REPEATS runs (default 2): other load only adds to it.
# Run by hand, at low priority:
#   BEFORE=/path/to/old/emesig-rx nice bench/rx_live_cpu.sh BUILD [SECONDS] [DRAWS]
set -eu
build=$(cd "${1:?usage: rx_live_cpu.sh BUILD [SECONDS] [DRAWS]}" && pwd)
seconds=${2:-120}
draws=${3:-6}
repeats=${REPEATS:-2}  # each program's CPU on a file is the least of this many runs, the two taking turns
before=${BEFORE:-}
seed=${SEED:-1}  # another seed draws other conditions
here=$(cd "$(dirname "$0")" && pwd)
rx=${AFTER:-$build/src/tools/emesig-rx/emesig-rx}
path=$build/src/tools/emesig-path/emesig-path
. "$(dirname "$0")/need-gnuradio.sh"
need_gnuradio
dir=$(mktemp -d /tmp/emesig-rxlivecpu.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$dir"' EXIT

"$build/bench/RxModelSignal" "$dir/tx.wav" "$seconds" 1 2 3

# CPU seconds of one replay, its events (wall-clock stamps cut) kept in $2.
replay() {
  /usr/bin/time -f "%U %S" -o "$dir/cpu" "$1" --replay "$3" | cut -d' ' -f2- |
    sed -E 's/ (ebn0|corr|margin|hz|drift)=[^ ]*//g' > "$2" || true
  tail -n 1 "$dir/cpu" | awk '{print $1 + $2}'
}

# One file through both programs: a row of the runs file.
measure() {
  local kind=$1 file=$2 after=1e9 old=1e9 same=- t
  for _ in $(seq 1 "$repeats"); do
    if [ -n "$before" ]; then
      t=$(replay "$before" "$dir/before.out" "$file")
      old=$(awk -v a="$old" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
    fi
    t=$(replay "$rx" "$dir/after.out" "$file")
    after=$(awk -v a="$after" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  done
  if [ -n "$before" ]; then
    cmp -s "$dir/before.out" "$dir/after.out" && same=yes || same=no
  else
    old=-
  fi
  echo "$kind $after $old $same $(grep -c ' character ' "$dir/after.out" || true)" >> "$dir/runs"
}

: > "$dir/runs"
for draw in $(seq 1 "$draws"); do
  # SNR -18 to -10 dB, offset +-150 Hz, drift +-2 Hz/min, clock +-200 ppm, delay 0 to 2 s.
  read -r snr offset drift ppm delay < <(/usr/bin/python3 -c '
import random, sys
r = random.Random(int(sys.argv[2]) * 100003 + int(sys.argv[1]))
print(round(r.uniform(-18, -10), 1), round(r.uniform(-150, 150), 1), round(r.uniform(-2, 2), 2),
      round(r.uniform(-200, 200)), round(r.uniform(0, 2), 2))' "$draw" "$seed")
  "$path" "$dir/tx.wav" "$dir/own.wav" --snr "$snr" --offset "$offset" --drift "$drift" --clock-ppm "$ppm" \
    --delay "$delay" --seed "$draw" --rate 12000 2>/dev/null
  echo "draw $draw: SNR $snr dB, offset $offset Hz, drift $drift Hz/min, clock $ppm ppm, delay $delay s" >&2
  measure "emesig-path" "$dir/own.wav"
  /usr/bin/python3 "$here/deep_signals.py" peer "$dir/tx.wav" "$dir/peer-src.wav" "$snr" "$((draw * 31 + 7))" 0 > /dev/null
  "$path" "$dir/peer-src.wav" "$dir/peer.wav" --rate 12000 2>/dev/null  # to the live input's rate, no noise added
  measure "gnuradio" "$dir/peer.wav"
  /usr/bin/python3 - "$dir/noise.wav" "$seconds" "$draw" <<'PY'
import sys, wave
import numpy as np
rng = np.random.default_rng(int(sys.argv[3]))
x = np.clip(rng.normal(0, 0.1, int(float(sys.argv[2]) * 12000)), -1, 1)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(12000)
    w.writeframes((x * 32767).astype("<i2").tobytes())
PY
  measure "noise" "$dir/noise.wav"
done

/usr/bin/python3 - "$dir/runs" "$seconds" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
minutes = float(sys.argv[2]) / 60
print("| input | files | CPU s per minute of audio, before | after | events the same | characters told (median) |")
print("|---|---|---|---|---|---|")
for kind in ("emesig-path", "gnuradio", "noise"):
    rs = [r for r in rows if r[0] == kind]
    after = statistics.median(float(r[1]) for r in rs) / minutes
    old = [float(r[2]) for r in rs if r[2] != "-"]
    old = f"{statistics.median(old) / minutes:.2f}" if old else "-"
    same = sum(r[3] == "yes" for r in rs)
    same = f"{same}/{len(rs)}" if rs[0][3] != "-" else "-"
    print(f"| {kind} | {len(rs)} | {old} | {after:.2f} | {same} | {statistics.median(int(r[4]) for r in rs):.0f} |")
PY
