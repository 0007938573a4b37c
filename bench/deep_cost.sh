#!/bin/bash
# What emesig-rx --deep costs against the recording's length: one recording of
# emesig's keying (at -40 dB, +23.3 Hz, +0.3 Hz/min, card clock +120 ppm, through
# emesig-path; PEER=1: through GNU Radio's channel with a random offset, drift and
# clock instead, which needs some 5 GB of memory for an hour), searched to each
# length on each number of threads, with the wall and CPU seconds, the CPU seconds
# per minute of audio and the peak resident memory of each search, and whether its
# --json is the same, byte for byte, as on the first number of threads.
# Usage: nice bench/deep_cost.sh BUILD [MINUTES] [THREADS]
#   e.g. nice bench/deep_cost.sh build "10 30 60" "1 8"
# Wall times mean something only on an otherwise idle machine; CPU and memory do anyway.
set -eu
build=$(cd "${1:?usage: deep_cost.sh BUILD [MINUTES] [THREADS]}" && pwd)
minutes=${2:-"10 30 60"}
threads=${3:-"1 8"}
here=$(cd "$(dirname "$0")" && pwd)
rx=$build/src/tools/emesig-rx/emesig-rx
dir=$(mktemp -d /tmp/emesig-deepcost.XXXXXX)
trap 'rm -rf "$dir"' EXIT
longest=0
for m in $minutes; do ((m > longest)) && longest=$m; done
seconds=$((longest * 60))
"$build/src/emesig" --fast --keys "1,2,3,$seconds" --wav "$dir/tx.wav" --audio none >/dev/null 2>&1 || true
if [ "${PEER:-0}" = 1 ]; then
  . "$here/need-gnuradio.sh"
  need_gnuradio
  echo "channel: GNU Radio, $(/usr/bin/python3 "$here/deep_signals.py" peer "$dir/tx.wav" "$dir/in.wav" -40 7)"
else
  "$build/src/tools/emesig-path/emesig-path" "$dir/tx.wav" "$dir/in.wav" --snr -40 --offset 23.3 --drift 0.3 \
    --clock-ppm 120 --seed 7 --delay 0.5 2>/dev/null
  echo "channel: emesig-path, -40 dB, +23.3 Hz, +0.3 Hz/min, +120 ppm"
fi
rm -f "$dir/tx.wav"
first=${threads%% *}
echo "| minutes | threads | wall s | CPU s | CPU s per minute | peak memory MB | detected | false-alarm probability | --json as on $first |"
echo "|---|---|---|---|---|---|---|---|---|"
for m in $minutes; do
  for n in $threads; do
    /usr/bin/time -f "%e %U %S %M" -o "$dir/time" "$rx" --deep --json --threads "$n" --duration "$((m * 60))" \
      "$dir/in.wav" >"$dir/out-$n.json" || true
    same=yes
    cmp -s "$dir/out-$n.json" "$dir/out-$first.json" || same=no
    /usr/bin/python3 - "$dir/time" "$dir/out-$n.json" "$m" "$n" "$same" <<'PY'
import json, sys
wall, user, system, rss = open(sys.argv[1]).read().split()[-4:]
d = json.load(open(sys.argv[2]))
cpu = float(user) + float(system)
m = float(sys.argv[3])
print(f"| {sys.argv[3]} | {sys.argv[4]} | {float(wall):.1f} | {cpu:.1f} | {cpu / m:.2f} | {float(rss) / 1024:.0f} | "
      f"{'yes' if d['detected'] else 'no'} | {d['false_alarm_probability']:.3g} | {sys.argv[5]} |")
PY
  done
done
