#!/bin/bash
# Receiver speed on a one-hour file (12000 Hz, 16-bit, SNR -20 dB), one core.
# Run by hand:  bench/rx_speed.sh BUILD_DIR
set -eu
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# emesig's own recording of an hour; the tests' model if it cannot record.
"$build/src/emesig" --fast --keys 1,2,3,3600 --audio none --wav "$dir/h.wav" > /dev/null 2>&1 || \
  "$build/bench/RxModelSignal" "$dir/h.wav" 3600
"$build/src/tools/emesig-path/emesig-path" "$dir/h.wav" "$dir/hp.wav" --snr -20 --offset 37 --drift 1 --delay 2.5
start=$(date +%s.%N)
taskset -c 0 "$build/src/tools/emesig-rx/emesig-rx" --expect RO "$dir/hp.wav" | tail -2
end=$(date +%s.%N)
echo "decoded 3602.5 s of audio in $(echo "$end - $start" | bc -l | cut -c1-5) s: $(echo "3602.5 / ($end - $start)" | bc -l | cut -d. -f1) x real time"
