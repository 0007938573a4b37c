#!/bin/bash
# What the live deep search costs at each minute of a run: every minute it searches
# all heard so far, so the search told at minute N is --deep on the first N minutes.
# One recording (a path at -36 dB, +17 Hz, +0.5 Hz/min, as rx_live_deep.sh plays),
# searched to each length given, with the CPU seconds of each search: the run's cost
# for that minute (over 60 s a minute, the worker falls behind and skips minutes).
# Usage: nice bench/deep_live_cost.sh BUILD [SECONDS] [MINUTES]
#   e.g. nice bench/deep_live_cost.sh build 1800 "1 5 10 20 30"
set -eu
build=$(cd "${1:?usage: deep_live_cost.sh BUILD [SECONDS] [MINUTES]}" && pwd)
seconds=${2:-1800}
minutes=${3:-"1 5 10 20 30"}
rx=$build/src/tools/emesig-rx/emesig-rx
dir=$(mktemp -d /tmp/emesig-deepcost.XXXXXX)
trap 'rm -rf "$dir"' EXIT

"$build/src/emesig" --fast --keys "1,2,3,$seconds" --wav "$dir/tx.wav" --audio none >/dev/null 2>&1 || true
"$build/src/tools/emesig-path/emesig-path" "$dir/tx.wav" "$dir/play.wav" --snr -36 --offset 17 --drift 0.5 \
  --delay 0.5 --seed 5 --rate 48000 2>/dev/null
echo "| minute | CPU s of its search | share of one core | detected | false-alarm probability |"
echo "|---|---|---|---|---|"
for m in $minutes; do
  /usr/bin/time -f "%U %S" -o "$dir/cpu" "$rx" --deep --json --duration $((m * 60)) "$dir/play.wav" \
    >"$dir/out.json" || true
  /usr/bin/python3 - "$dir/cpu" "$dir/out.json" "$m" <<'PY'
import json, sys
user, system = open(sys.argv[1]).read().split()[-2:]
d = json.load(open(sys.argv[2]))
cpu, m = float(user) + float(system), float(sys.argv[3])
print(f"| {m:.0f} | {cpu:.1f} | {100 * cpu / 60:.0f} % | {d['detected']} | {d['false_alarm_probability']:.3g} |")
PY
done
