#!/bin/bash
# What the deep search makes of signals that are not emesig's pattern: noise (white,
# pink, with steady or wandering mains hum), random chips at emesig's chip rate
# (0/90 and 0/180 degrees) from -30 to 0 dB, other 63-chip codes in its framing's
# place, Morse and on-off keying at the pair period. Each kind FILES fresh files of
# SECONDS, made by deep_signals.py (numpy, outside the project's code). Prints per
# kind how many were detected and the fractions of false-alarm probabilities at or
# below 0.01, 0.1 and 0.5 (about 0.01, 0.1 and 0.5 where the figure is honest; lower
# fractions where it holds back). Run by hand, late and at low priority:
#   nice bench/deep_fools.sh BUILD [SECONDS] [FILES] [KINDS]   (THREADS=N to share a machine)
set -eu
build=$1
seconds=${2:-600}
files=${3:-20}
kinds=${4:-"white pink hum wanderhum chips90 chips180 othercode morse ook"}
here=$(cd "$(dirname "$0")" && pwd)
rx=$build/src/tools/emesig-rx/emesig-rx
dir=$(mktemp -d /tmp/emesig-deepfools.XXXXXX)
trap 'rm -rf "$dir"' EXIT
threadArgs=()
[ "${THREADS:-0}" != 0 ] && threadArgs=(--threads "$THREADS")
echo "| kind | files | detected | p <= 0.01 | p <= 0.1 | p <= 0.5 | best decoy sigma (median) |"
echo "|---|---|---|---|---|---|---|"
for kind in $kinds; do
  : > "$dir/runs"
  for i in $(seq 1 "$files"); do
    snr=$((-30 + (i * 7) % 31))  # -30 to 0 dB
    /usr/bin/python3 "$here/deep_signals.py" fool "$kind" "$seconds" "$snr" "$((i * 101))" "$dir/in.wav"
    "$rx" --deep --json "${threadArgs[@]}" "$dir/in.wav" > "$dir/out.json" || true
    /usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))))' "$dir/out.json" >> "$dir/runs"
  done
  /usr/bin/python3 - "$dir/runs" "$kind" <<'PY'
import json, statistics, sys
runs = [json.loads(line) for line in open(sys.argv[1])]
p = [r["false_alarm_probability"] for r in runs]
hits = sum(r["detected"] for r in runs)
frac = lambda x: sum(v <= x for v in p) / len(p)
decoy = statistics.median(r["decoy_statistic"] or 0 for r in runs)
print(f"| {sys.argv[2]} | {len(runs)} | {hits} | {frac(0.01):.2f} | {frac(0.1):.2f} | {frac(0.5):.2f} | {decoy:.1f} |")
PY
done
