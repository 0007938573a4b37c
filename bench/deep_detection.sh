#!/bin/bash
# Probability of detection of emesig-rx --deep against SNR: ten-minute files
# through emesig-path, ten seeds per SNR, without fading and with 1 Hz of Doppler
# spread; with the CPU seconds of each search. Run by hand, late and at low priority:
#   nice bench/deep_detection.sh BUILD_DIR [SECONDS] [SPREADS] [SNRS]
# e.g. nice bench/deep_detection.sh build 600 "0 1" "-30 -32 -34 -36 -38 -40 -42 -44"
set -eu
build=$1
seconds=${2:-600}
spreads=${3:-"0 1"}
snrs=${4:-"-30 -32 -34 -36 -38 -40 -42 -44"}
seeds=${SEEDS:-10}
rx=$build/src/tools/emesig-rx/emesig-rx
path=$build/src/tools/emesig-path/emesig-path
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

source="emesig --fast --keys 1,2,3,$seconds"
"$build/src/emesig" --fast --keys "1,2,3,$seconds" --wav "$dir/src.wav" --audio none > /dev/null 2>&1 || true
if ! "$rx" --deep --duration 120 "$dir/src.wav" > /dev/null 2>&1; then
  source="the tests' model of emesig (emesig's own recording not usable), $seconds s"
  "$build/bench/RxModelSignal" "$dir/src.wav" "$seconds"
fi
echo "source: $source"
echo "| spread Hz | SNR dB | detected | median false-alarm probability | median CPU s |"
echo "|---|---|---|---|---|"
for spread in $spreads; do
  for snr in $snrs; do
    : > "$dir/runs"
    for seed in $(seq 1 "$seeds"); do
      fading=()
      [ "$spread" != 0 ] && fading=(--doppler-spread "$spread")
      "$path" "$dir/src.wav" "$dir/in.wav" --snr "$snr" --seed "$seed" --offset "$((seed * 7 - 35)).25" "${fading[@]}"
      /usr/bin/time -f "%U" -o "$dir/cpu" "$rx" --deep --json "$dir/in.wav" > "$dir/out.json" || true
      # time(1) puts a line before the figure when the search exits 1 (not detected);
      # the report is laid out over several lines, each run gets one.
      echo "$(tail -n 1 "$dir/cpu") $(/usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))))' "$dir/out.json")" >> "$dir/runs"
    done
    /usr/bin/python3 - "$dir/runs" "$spread" "$snr" <<'PY'
import json, sys, statistics
rows = [line.split(" ", 1) for line in open(sys.argv[1])]
cpu = [float(r[0]) for r in rows]
res = [json.loads(r[1]) for r in rows]
hits = sum(1 for r in res if r["detected"])
pfa = statistics.median(r["false_alarm_probability"] for r in res)
print("| %s | %s | %d/%d | %.2g | %.1f |" % (sys.argv[2], sys.argv[3], hits, len(res), pfa, statistics.median(cpu)))
PY
  done
done
