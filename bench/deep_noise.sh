#!/bin/bash
# False detections of emesig-rx --deep in hours of noise alone and of noise with a
# plain carrier (no keying on it), in fresh ten-minute files. Run by hand, late
# and at low priority:  nice bench/deep_noise.sh BUILD_DIR [HOURS]
set -eu
build=$1
hours=${2:-2}
rx=$build/src/tools/emesig-rx/emesig-rx
path=$build/src/tools/emesig-path/emesig-path
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
files=$((hours * 6))
sox -n -r 15385 -b 16 "$dir/carrier.wav" synth 600 sine 961.5625 vol 0.5
for kind in noise carrier; do
  false=0
  : > "$dir/p"
  for i in $(seq 1 "$files"); do
    if [ "$kind" = noise ]; then
      # The line 1 kHz up is far outside the band searched; it only sets the noise level.
      "$path" "$dir/carrier.wav" "$dir/in.wav" --snr -60 --seed "$((1000 + i))" --offset 1000
    else
      "$path" "$dir/carrier.wav" "$dir/in.wav" --snr "$((-10 - 3 * (i % 8)))" --seed "$((2000 + i))" \
        --offset "$((i * 13 % 150 - 75)).5" --drift "0.$((i % 5))"
    fi
    rc=0
    "$rx" --deep --json "$dir/in.wav" > "$dir/out.json" || rc=$?
    [ "$rc" = 0 ] && false=$((false + 1))
    /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["false_alarm_probability"])' "$dir/out.json" >> "$dir/p"
  done
  /usr/bin/python3 - "$dir/p" "$kind" "$files" "$false" <<'PY'
import sys, statistics
p = [float(x) for x in open(sys.argv[1])]
print("%s: %s ten-minute files, %s detected; false-alarm probability median %.2f, lowest %.3g"
      % (sys.argv[2], sys.argv[3], sys.argv[4], statistics.median(p), min(p)))
PY
done
