#!/bin/bash
# emesig-path's peak memory against the input's length: it streams, so a ten-minute
# and a many-hour input should peak alike (target: at most 64 MiB for any length).
# Run by hand:  bench/path_memory.sh BUILD_DIR [HOURS]
set -eu
build=$1
hours=${2:-2}
path=$build/src/tools/emesig-path/emesig-path
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
for seconds in 600 $((hours * 3600)); do
  sox -n -r 15385 -b 8 "$dir/in.wav" synth "$seconds" sine 961.5 vol 0.7
  args="--snr -20 --offset 37 --drift 1 --delay 2.5 --doppler-spread 3 --clock-ppm 100"
  start=$(date +%s.%N)
  file=$(peak "$path" "$dir/in.wav" "$dir/out.wav" $args)
  end=$(date +%s.%N)
  pipe=$(cat "$dir/in.wav" | TMPDIR=$dir /usr/bin/time -f %M "$path" - - $args 2>&1 >/dev/null | tail -n 1)
  echo "$seconds s of input: peak RSS $((file / 1024)) MiB from a file ($(echo "$end - $start" | bc -l | cut -c1-5) s)," \
       "$((pipe / 1024)) MiB from a pipe"
  rm -f "$dir/in.wav" "$dir/out.wav"
done
