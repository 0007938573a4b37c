#!/bin/bash
# What the live deep search costs over a run, minute by minute: one recording (a path
# at -36 dB, +17 Hz, +0.5 Hz/min, at 48 kHz, as rx_live_deep.sh plays) fed to the live
# search in virtual time (each search waited for where it starts, as a replay does),
# the CPU spent in each minute of audio, the run's total against the file search of
# the same audio, whether the whole result is the file search's, and the live run's peak memory.
# Usage: nice bench/deep_live_cost.sh BUILD [SECONDS [LIMIT]]   (THREADS=N to share a machine)
#   e.g. THREADS=2 nice bench/deep_live_cost.sh build 1800
set -eu
build=$(cd "${1:?usage: deep_live_cost.sh BUILD [SECONDS [LIMIT]]}" && pwd)
seconds=${2:-1800}
limit=${3:-$seconds}
dir=$(mktemp -d /tmp/emesig-deepcost.XXXXXX)
trap 'rm -rf "$dir"' EXIT

"$build/src/emesig" --fast --keys "1,2,3,$seconds" --wav "$dir/tx.wav" --audio none >/dev/null 2>&1 || true
"$build/src/tools/emesig-path/emesig-path" "$dir/tx.wav" "$dir/play.wav" --snr -36 --offset 17 --drift 0.5 \
  --delay 0.5 --seed 5 --rate 48000 2>/dev/null
rm -f "$dir/tx.wav"
"$build/bench/ListenDeepCost" "$dir/play.wav" "$limit" "${THREADS:-0}"
