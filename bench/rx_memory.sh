#!/bin/bash
# emesig-rx's peak memory (RSS) and CPU time on the file decode against the input's
# length: five minutes and an hour at 12000 Hz, six hours at 8000 Hz (emesig's own
# recording through emesig-path at -20 dB). The baseband is kept once, so memory
# grows with the length at about its size (target: at most 120 MiB an hour).
# Run by hand:  bench/rx_memory.sh BUILD_DIR [CASES]   (CASES e.g. "300:12000 3600:12000")
set -eu
build=$1
cases=${2:-"300:12000 3600:12000 21600:8000"}
rx=${RX:-$build/src/tools/emesig-rx/emesig-rx}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for c in $cases; do
  seconds=${c%%:*}
  rate=${c##*:}
  "$build/src/emesig" --fast --keys "1,2,3,$seconds" --audio none --wav "$dir/s.wav" > /dev/null 2>&1
  "$build/src/tools/emesig-path/emesig-path" "$dir/s.wav" "$dir/p.wav" --snr -20 --offset 37 --drift 1 \
    --delay 2.5 --rate "$rate" > /dev/null
  rm -f "$dir/s.wav"
  /usr/bin/time -v "$rx" "$dir/p.wav" > "$dir/report" 2> "$dir/time" || true
  rss=$(awk -F': ' '/Maximum resident/ {print int($2 / 1024)}' "$dir/time")
  cpu=$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {printf "%.1f", u + s}' "$dir/time")
  chars=$(grep -c "^ *[0-9.]* s " "$dir/report" || true)
  echo "$seconds s at $rate Hz: peak RSS $rss MiB, CPU $cpu s ($(head -c 60 < <(grep -m1 -i "signal\|carrier" "$dir/report")))"
  rm -f "$dir/p.wav"
done
