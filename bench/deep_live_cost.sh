#!/bin/bash
# What the live deep search costs over a run: it searches all heard so far at 1, 2,
# 4, 8... minutes (each once the audio has doubled) and all of it at the end, so the
# search told at minute N is --deep on the first N minutes. One recording (a path at
# -36 dB, +17 Hz, +0.5 Hz/min, as rx_live_deep.sh plays), searched to each of those
# lengths, with the CPU seconds of each search, their sum over the run, and that sum
# over the CPU of the file search of the whole run.
# Usage: nice bench/deep_live_cost.sh BUILD [SECONDS]   (THREADS=N to share a machine)
#   e.g. nice bench/deep_live_cost.sh build 1800
set -eu
build=$(cd "${1:?usage: deep_live_cost.sh BUILD [SECONDS]}" && pwd)
seconds=${2:-1800}
rx=$build/src/tools/emesig-rx/emesig-rx
dir=$(mktemp -d /tmp/emesig-deepcost.XXXXXX)
trap 'rm -rf "$dir"' EXIT
threadArgs=()
[ "${THREADS:-0}" != 0 ] && threadArgs=(--threads "$THREADS")

"$build/src/emesig" --fast --keys "1,2,3,$seconds" --wav "$dir/tx.wav" --audio none >/dev/null 2>&1 || true
"$build/src/tools/emesig-path/emesig-path" "$dir/tx.wav" "$dir/play.wav" --snr -36 --offset 17 --drift 0.5 \
  --delay 0.5 --seed 5 --rate 48000 2>/dev/null
marks=()
for ((m = 60; m < seconds; m *= 2)); do marks+=("$m"); done
marks+=("$seconds")
echo "| minute | CPU s of its search | CPU s of the run so far | detected | false-alarm probability |"
echo "|---|---|---|---|---|"
: > "$dir/sum"
for s in "${marks[@]}"; do
  /usr/bin/time -f "%U %S" -o "$dir/cpu" "$rx" --deep --json "${threadArgs[@]}" --duration "$s" "$dir/play.wav" \
    >"$dir/out.json" || true
  /usr/bin/python3 - "$dir/cpu" "$dir/out.json" "$s" "$dir/sum" <<'PY'
import json, sys
user, system = open(sys.argv[1]).read().split()[-2:]
d = json.load(open(sys.argv[2]))
cpu = float(user) + float(system)
done = [float(x) for x in open(sys.argv[4])] + [cpu]
open(sys.argv[4], "w").write("\n".join(map(str, done)) + "\n")
print(f"| {float(sys.argv[3]) / 60:.1f} | {cpu:.1f} | {sum(done):.1f} | {d['detected']} | {d['false_alarm_probability']:.3g} |")
PY
done
/usr/bin/python3 -c 'import sys; v=[float(x) for x in open(sys.argv[1])]; print(f"run total {sum(v):.1f} s, {sum(v)/v[-1]:.2f} times the file search of the whole run")' "$dir/sum"
