#!/bin/bash
# emesig-path's fading beside GNU Radio's channels.fading_model on the same input (a
# 1000 Hz tone at 12000 Hz): the Doppler half-power width, twice the RMS width, and the
# share of time faded below -10 and -20 dB, each measured alike on the tone's gain and
# pooled over SEEDS runs. Installs Debian's gnuradio when it is missing (never run by CI):
#   bench/path_fading_vs_gnuradio.sh BUILD_DIR [SECONDS] [SEEDS]
set -eu
build=$(cd "${1:?usage: path_fading_vs_gnuradio.sh BUILD_DIR [SECONDS] [SEEDS]}" && pwd)
seconds=${2:-600}
seeds=${3:-3}
path=$build/src/tools/emesig-path/emesig-path
helper="/usr/bin/python3 $(cd "$(dirname "$0")" && pwd)/path_fading_vs_gnuradio.py"
. "$(dirname "$0")/need-gnuradio.sh"
need_gnuradio
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
rate=12000
hz=1000
$helper tone "$dir/in.wav" "$seconds" $rate $hz

# row NAME SIMULATOR OPTIONS JSON: one line of the table.
row() {
  /usr/bin/python3 - "$@" <<'PY'
import json, sys
name, who, options, figures = sys.argv[1:]
d = json.loads(figures)
cell = lambda k, f: f.format(d[k]) if k in d else "-"
print(f"| {name} | {who} | {options} | {cell('half_power_hz', '{:.2f}')} | {cell('two_sigma_hz', '{:.2f}')} | "
      f"{cell('below_10db', '{:.2%}')} | {cell('below_20db', '{:.2%}')} |")
PY
}

echo "$seconds s a run, $seeds runs pooled a row"
echo
echo "| condition | simulator | as typed | half-power width Hz | 2 sigma Hz | below -10 dB | below -20 dB |"
echo "|---|---|---|---|---|---|---|"
# name | max Doppler fD Hz | Rician K (linear; 0 Rayleigh) | emesig-path's options
while IFS='|' read -r name fd k options; do
  [ -z "$name" ] && continue
  ours=() theirs=()
  for seed in $(seq 1 "$seeds"); do
    eval "\"$path\" \"$dir/in.wav\" \"$dir/e$seed.wav\" --seed $seed $options" 2> /dev/null
    $helper gnuradio "$dir/g$seed.wav" "$seconds" $rate $hz "$fd" "$k" "$seed"
    ours+=("$dir/e$seed.wav")
    theirs+=("$dir/g$seed.wav")
  done
  row "$name" "emesig-path" "$options" "$($helper measure $hz "${ours[@]}")"
  row "$name" "GNU Radio" "fading_model(8, $fd/$rate, K=$k)" "$($helper measure $hz "${theirs[@]}")"
  row "$name" "theory" "Jakes: 2 sigma $(python3 -c "print(round(2 ** 0.5 * $fd, 2))") Hz" "$($helper theory "$k")"
done <<'EOF_CASES'
Rayleigh, fD 0.5 Hz|0.5|0|--fading jakes --spread-is support --doppler-spread 1
Rayleigh, fD 2 Hz|2|0|--fading jakes --spread-is support --doppler-spread 4
Rayleigh, fD 5 Hz|5|0|--fading jakes --spread-is support --doppler-spread 10
Rayleigh, fD 2 Hz, Gaussian of the same 2 sigma|2|0|--fading gauss --spread-is 2sigma --doppler-spread 2.83
Rician K 4, fD 2 Hz|2|4|--fading rician --k-factor 6.02 --spread-is 2sigma --doppler-spread 2.83
EOF_CASES
