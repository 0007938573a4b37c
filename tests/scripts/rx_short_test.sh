#!/bin/bash
# A short test as a station makes one: emesig's own recording with the stages a
# few seconds apart and 78 s of keying, through emesig-path with a delay and a
# drift; strong or near the noise, every character the file holds comes out
# right and the tally counts them all. Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
tools "$2"
dir=$work

"$1" --fast --keys 4,8,12,90 --wav "$dir/s.wav" --audio none > /dev/null 2>&1
for seed in 3 5; do
  for snr in -5 -15; do
    "$path" "$dir/s.wav" "$dir/p.wav" --snr "$snr" --offset 17 --drift 0.5 --delay 2.4 --seed "$seed"
    "$rx" --json --expect RO "$dir/p.wav" > "$dir/r.json"; rc=$?
    read -r sent right shown_wrong < <(/usr/bin/python3 -c '
import json, sys
e = json.load(open(sys.argv[1]))["expected"] or {}
print(e.get("sent", 0), e.get("correct", 0), e.get("wrong", 0) - e.get("flagged", 0))' "$dir/r.json")
    check "seed $seed, $snr dB: found (exit $rc)" '[ $rc -eq 0 ]'
    check "seed $seed, $snr dB: 17 sent (got $sent)" '[ "$sent" -eq 17 ]'
    check "seed $seed, $snr dB: 17 right (got $right), none shown wrong ($shown_wrong)" \
      '[ "$right" -eq 17 ] && [ "$shown_wrong" -eq 0 ]'
  done
done
finish rx_short_test
