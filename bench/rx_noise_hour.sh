#!/bin/bash
# False characters in hours of white noise alone (12000 Hz, 16-bit, fresh noise
# each hour), and whether a carrier is claimed. Run by hand:
#   bench/rx_noise_hour.sh BUILD_DIR [HOURS]
set -eu
build=$1
hours=${2:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for hour in $(seq 1 "$hours"); do
  sox -n -r 12000 -b 16 "$dir/n.wav" synth 3600 whitenoise vol 0.1
  rc=0
  "$build/src/tools/emesig-rx/emesig-rx" --text "$dir/n.wav" > "$dir/out" || rc=$?
  echo "hour $hour of noise: exit $rc (1: no signal), characters shown: $(tr -d '\n' < "$dir/out" | wc -c)"
done
