#!/bin/bash
# Detection of emesig-rx --deep against SNR through an independent channel: emesig's
# own recording through GNU Radio's channel model (deep_signals.py peer), each file
# with its own random carrier offset (+-150 Hz), drift (+-2 Hz/min) and card clock
# (+-200 ppm), optionally faded with a Doppler spread. With the CPU and wall
# seconds of each search (on all cores, or THREADS). Run by hand, late and at low priority:
#   nice bench/deep_peer_detection.sh BUILD [SECONDS] [SPREAD_HZ] [SNRS]
# e.g. nice bench/deep_peer_detection.sh build 600 0 "-40 -42 -44 -46"
# File k's conditions are drawn from seed k * SEED_STEP + SEED_ADD (31 and 7 unless set):
# set others for fresh draws.
set -eu
build=$1
seconds=${2:-600}
spread=${3:-0}
snrs=${4:-"-40 -42 -44 -46"}
seeds=${SEEDS:-10}
threads=${THREADS:-0}
here=$(cd "$(dirname "$0")" && pwd)
rx=$build/src/tools/emesig-rx/emesig-rx
. "$here/need-gnuradio.sh"
need_gnuradio
dir=$(mktemp -d /tmp/emesig-deeppeer.XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$build/src/emesig" --fast --keys "1,2,3,$seconds" --wav "$dir/src.wav" --audio none > /dev/null 2>&1 || true
if ! "$rx" --deep --duration 120 "$dir/src.wav" > /dev/null 2>&1; then
  echo "source: the tests' model of emesig (emesig's own recording not usable)"
  "$build/bench/RxModelSignal" "$dir/src.wav" "$seconds"
fi
threadArgs=()
[ "$threads" != 0 ] && threadArgs=(--threads "$threads")
echo "| spread Hz | SNR dB | detected | median false-alarm probability | median CPU s | median wall s |"
echo "|---|---|---|---|---|---|"
for snr in $snrs; do
  : > "$dir/runs"
  for seed in $(seq 1 "$seeds"); do
    /usr/bin/python3 "$here/deep_signals.py" peer "$dir/src.wav" "$dir/in.wav" "$snr" \
      "$((seed * ${SEED_STEP:-31} + ${SEED_ADD:-7}))" "$spread" > /dev/null
    /usr/bin/time -f "%U %S %e" -o "$dir/cpu" "$rx" --deep --json "${threadArgs[@]}" "$dir/in.wav" > "$dir/out.json" || true
    echo "$(tail -n 1 "$dir/cpu") $(/usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))))' "$dir/out.json")" >> "$dir/runs"
  done
  /usr/bin/python3 - "$dir/runs" "$spread" "$snr" <<'PY'
import json, statistics, sys
rows = [line.split(" ", 3) for line in open(sys.argv[1])]
cpu = [float(r[0]) + float(r[1]) for r in rows]
wall = [float(r[2]) for r in rows]
res = [json.loads(r[3]) for r in rows]
hits = sum(1 for r in res if r["detected"])
pfa = statistics.median(r["false_alarm_probability"] for r in res)
print("| %s | %s | %d/%d | %.2g | %.1f | %.1f |" % (sys.argv[2], sys.argv[3], hits, len(res), pfa,
      statistics.median(cpu), statistics.median(wall)))
PY
done
