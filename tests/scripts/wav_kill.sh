#!/usr/bin/env bash
# A recording survives SIGKILL: the file opens in standard tools and its header counts
# everything on disk but at most the last second, in real time and in virtual time.
# Usage: wav_kill.sh EMESIG_BINARY BUILD_DIR
source "$(dirname "$0")/lib/checks.bash"
emesig="$1"
rate=15385
header=80

# name, seconds of audio on disk before the kill, emesig's options. In real time the keys
# come long after the kill: a key that lands while a slow host is still writing a stage
# ends the program, as it would for an operator pressing too early.
while IFS='|' read -r name seconds options; do
  wav="$work/$name.wav"
  # shellcheck disable=SC2086
  "$emesig" $options --wav "$wav" </dev/null >/dev/null 2>&1 &
  pid=$!
  want=$((header + seconds * rate))
  for _ in $(seq 300); do
    [ "$(stat -c %s "$wav" 2>/dev/null || echo 0)" -ge "$want" ] && break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=$?
  # A run that ends before the kill proves nothing about surviving one.
  [ "$status" = 137 ] || { fail "$name: emesig ended by itself with exit $status before the kill"; continue; }
  size=$(stat -c %s "$wav")
  [ "$size" -ge "$want" ] || { fail "$name: only $size bytes before the kill"; continue; }

  frames=$(/usr/bin/python3 -c "import wave, sys; w = wave.open(sys.argv[1]); print(w.getnframes(), w.getframerate())" "$wav") ||
    { fail "$name: Python's wave cannot open the killed recording"; continue; }
  read -r count hz <<<"$frames"
  [ "$hz" = "$rate" ] || fail "$name: rate $hz"
  on_disk=$((size - header))
  # The header never claims more than the file holds, and misses at most a second of it.
  ((count <= on_disk && count >= on_disk - rate)) || fail "$name: header counts $count of $on_disk bytes"
  ((count >= (seconds - 1) * rate)) || fail "$name: only $count samples kept"
  sox_count=$(sox --i -s "$wav" 2>/dev/null)
  [ "$sox_count" = "$count" ] || fail "$name: sox reads '$sox_count' samples, not $count"
done <<'CASES'
virtual|20|--fast --keys 1,2,3,100000
real|3|--audio none --keys 100,101,102,100000
CASES

finish wav_kill
