#!/bin/bash
# emesig-rx's peak memory (RSS) and CPU time on the file decode against the input's
# length, as a Markdown table: emesig's own recording through emesig-path at -20 dB
# (+37 Hz, 1 Hz/min, 2.5 s), five minutes and an hour at 12000 Hz, an hour whose
# recording card runs 40 ppm fast (the chip clock is followed: the baseband is
# rescaled) and six hours at 8000 Hz. Target: at most 120 MiB an hour of input.
#
# A case whose third field is "peer" goes through GNU Radio's channel model instead
# (deep_signals.py peer: a carrier offset, drift and card clock within +-200 ppm drawn
# at random, -20 dB; the draw is printed), so the clock is followed either way.
#
# Run by hand:  nice bench/rx_memory.sh BUILD_DIR [CASES]
#   CASES        "SECONDS:RATE[:PPM|:peer] ..." (default "300:12000 3600:12000
#                3600:12000:40 21600:8000 600:15385:peer")
#   BEFORE=PATH  another emesig-rx, run on the same files: its figures beside, and
#                whether its --json report is the same byte for byte
#   RX=PATH      the emesig-rx measured (default BUILD_DIR's)
# Each file is made once (the six-hour one takes a few minutes) in a temporary
# directory and removed after its case.
set -eu
build=$1
cases=${2:-"300:12000 3600:12000 3600:12000:40 21600:8000 600:15385:peer"}
here=$(dirname "$0")
rx=${RX:-$build/src/tools/emesig-rx/emesig-rx}
before=${BEFORE:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# measure BINARY NAME: decodes $dir/p.wav; sets rss (MiB) and cpu (s); the report in $dir/NAME.json
measure() {
  /usr/bin/time -v "$1" "$dir/p.wav" --json --quiet > "$dir/$2.json" 2> "$dir/time" || true
  rss=$(awk -F': ' '/Maximum resident/ {print int($2 / 1024)}' "$dir/time")
  cpu=$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {printf "%.1f", u + s}' "$dir/time")
}

if [ -n "$before" ]; then
  echo "| input | peak RSS | MiB an hour | CPU | before: peak RSS | CPU | report |"
  echo "|---|---|---|---|---|---|---|"
else
  echo "| input | peak RSS | MiB an hour | CPU | characters |"
  echo "|---|---|---|---|---|"
fi
for c in $cases; do
  IFS=: read -r seconds rate ppm <<< "$c"
  ppm=${ppm:-0}
  "$build/src/emesig" --fast --keys "1,2,3,$seconds" --audio none --wav "$dir/s.wav" > /dev/null 2>&1
  name="$((seconds / 60)) min at $rate Hz"
  if [ "$ppm" = peer ]; then
    . "$here/need-gnuradio.sh"
    need_gnuradio
    # The peer channel keeps the recording's own rate (15385 Hz): RATE is not used.
    drawn=$(/usr/bin/python3 "$here/deep_signals.py" peer "$dir/s.wav" "$dir/p.wav" -20 "$RANDOM")
    name="$name, GNU Radio: $drawn"
  else
    "$build/src/tools/emesig-path/emesig-path" "$dir/s.wav" "$dir/p.wav" --snr -20 --offset 37 --drift 1 \
      --delay 2.5 --clock-ppm "$ppm" --rate "$rate" --quiet > /dev/null 2>&1
    [ "$ppm" != 0 ] && name="$name, clock $ppm ppm"
  fi
  rm -f "$dir/s.wav"
  measure "$rx" after
  # Per hour only from an hour on: a short file's figure is mostly the program's own.
  perHour=$(awk -v r="$rss" -v s="$seconds" 'BEGIN {if (s >= 3600) printf "%.0f", r * 3600 / s; else print "-"}')
  if [ -n "$before" ]; then
    afterRss=$rss afterCpu=$cpu
    measure "$before" before
    same=$(cmp -s "$dir/after.json" "$dir/before.json" && echo "same" || echo "differs")
    echo "| $name | $afterRss MiB | $perHour | $afterCpu s | $rss MiB | $cpu s | $same |"
  else
    chars=$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))['characters']))" \
      "$dir/after.json" 2> /dev/null || echo "?")
    echo "| $name | $rss MiB | $perHour | $cpu s | $chars |"
  fi
  rm -f "$dir/p.wav"
done
