#!/bin/bash
# Characters right / false (shown wrong) / flagged (shown ?) / missed through emesig-path, ten seeds per
# point, on the conditions a real station meets. Run by hand (about 10 min of one
# core with 300 s files):  nice bench/rx_snr_table.sh BUILD_DIR [SECONDS]
# The source is emesig's own recording (--fast --keys 1,2,3,SECONDS), labelled
# 15385 Hz like every recording of it; the card's true byte clock (1e6/65 Hz) is
# 25.0 ppm slower, played here as a recording card 25 ppm fast (the same file).
# Offsets are of the recording card, on top of that.
set -eu
build=$1
seconds=${2:-300}
seeds=${SEEDS:-10}
rx=$build/src/tools/emesig-rx/emesig-rx
path=$build/src/tools/emesig-path/emesig-path
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
true_clock=25.0

"$build/src/emesig" --fast --keys "1,2,3,$seconds" --wav "$dir/src.wav" --audio none > /dev/null 2>&1
"$rx" --json "$dir/src.wav" > "$dir/ref.json" 2> /dev/null || true
echo "source: emesig --fast --keys 1,2,3,$seconds; $(grep -c '"char"' "$dir/ref.json") characters decoded from it clean"

score() {  # score OUT.json PPM -> "right false flagged missed sent"
  /usr/bin/python3 - "$dir/ref.json" "$1" "$2" <<'PY'
import json, sys
ref = [c for c in json.load(open(sys.argv[1]))["characters"]]
out = json.load(open(sys.argv[2])).get("characters", [])
scale = 1 + float(sys.argv[3]) * 1e-6
slots = [(r["time_s"] + 2.5) * scale for r in ref]
right = false = flagged = 0
used = set()
for c in out:
    near = [i for i, t in enumerate(slots) if abs(t - c["time_s"]) < 0.1 and i not in used]
    if near: used.add(near[0])
    shown = not c.get("flagged", not c["parity_ok"])
    if near and shown and c["char"] == ref[near[0]]["char"]: right += 1
    elif shown: false += 1
    else: flagged += 1
print(right, false, flagged, len(ref) - len(used), len(ref))
PY
}

run() {  # run LABEL SNR PPM PATH-OPTIONS...
  local label=$1 snr=$2 ppm=$3; shift 3
  local right=0 false=0 flagged=0 missed=0 sent=0
  for seed in $(seq 1 "$seeds"); do
    "$path" "$dir/src.wav" "$dir/p.wav" --snr "$snr" --delay 2.5 --seed "$seed" --clock-ppm "$ppm" "$@"
    "$rx" --json "$dir/p.wav" > "$dir/out.json" 2> /dev/null || true
    read -r r f g m s < <(score "$dir/out.json" "$ppm")
    right=$((right + r)); false=$((false + f)); flagged=$((flagged + g)); missed=$((missed + m)); sent=$((sent + s))
  done
  printf '| %s | %s | %d / %d | %.1f %% | %d | %d | %d |\n' "$label" "$snr" "$right" "$sent" \
    "$(echo "100 * $right / $sent" | bc -l)" "$false" "$flagged" "$missed"
}

echo "| path (offset +37 Hz, drift 1 Hz/min unless said; delay 2.5 s) | SNR dB | right / sent | right | false | flagged | missed |"
echo "|---|---|---|---|---|---|---|"
# ROWS picks a part of the table (true, exact, offsets, drift, fading), so the
# parts can run side by side; SNRS the true-clock row's points, OFFSETS the
# recording card's offsets.
rows=${ROWS:-true exact offsets drift fading}
for row in $rows; do
  case $row in
    true)
      for snr in ${SNRS:--16 -18 -20 -22 -24}; do
        run "card's true clock" "$snr" "$true_clock" --offset 37 --drift 1
      done ;;
    exact)
      run "file's rate exact (no clock offset at all)" -20 0 --offset 37 --drift 1 ;;
    offsets)
      for off in ${OFFSETS:--500 -200 -100 100 200 500}; do
        run "true clock, recording card $off ppm" -20 "$(echo "$true_clock + $off" | bc -l)" --offset 37 --drift 1
      done ;;
    drift)
      for drift in -5 5; do
        run "true clock, drift $drift Hz/min" -20 "$true_clock" --offset 37 --drift "$drift"
      done ;;
    fading)
      for fading in gauss rician; do
        run "true clock, Doppler spread 3 Hz, $fading" -15 "$true_clock" --offset 37 --drift 1 --doppler-spread 3 --fading "$fading"
      done ;;
  esac
done
