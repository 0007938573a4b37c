#!/bin/bash
# The receiving end's tools as a user runs them: exit codes, one-line errors,
# and the same decode from every file format. Args: EMESIG_BINARY BUILD_DIR.
set -u
build=$2
rx=$build/src/tools/emesig-rx/emesig-rx
path=$build/src/tools/emesig-path/emesig-path
model=$build/bench/RxModelSignal
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

# Bad input: exit 2 and exactly one line on stderr, nothing on stdout.
printf 'not audio at all\n' > "$dir/text.wav"
: > "$dir/empty.wav"
"$model" "$dir/m.wav" 20
head -c 30000 "$dir/m.wav" > "$dir/cut.wav"
sox -n -r 4000 -b 16 "$dir/slow.wav" synth 2 sine 960
for f in text.wav empty.wav slow.wav missing.wav; do
  "$rx" "$dir/$f" > "$dir/out" 2> "$dir/err"; rc=$?
  check "$f exits 2 (got $rc)" '[ $rc -eq 2 ]'
  check "$f one error line" '[ $(wc -l < "$dir/err") -eq 1 ] && [ ! -s "$dir/out" ]'
done
"$rx" --search 0 "$dir/m.wav" > /dev/null 2>&1; rc=$?
check "bad option exits 2" '[ $rc -eq 2 ]'
# A truncated file: a one-line error, or whatever is there, but never a crash or an invented character.
"$rx" --text "$dir/cut.wav" > "$dir/out" 2> "$dir/err"; rc=$?
check "truncated file handled (rc $rc)" '[ $rc -le 2 ] && [ $(wc -l < "$dir/err") -le 1 ]'

# Noise alone: exit 1, no characters.
sox -n -r 12000 -b 16 "$dir/noise.wav" synth 60 whitenoise vol 0.1
"$rx" --text "$dir/noise.wav" > "$dir/out"; rc=$?
check "noise exits 1 (got $rc)" '[ $rc -eq 1 ] && [ "$(cat "$dir/out")" = "" ]'

# One signal in four formats: the same text and figures.
"$path" "$dir/m.wav" "$dir/p12.wav" --snr -12 --offset 37 --drift 1 --delay 1 --seed 5
# No dither: the 8-bit copy must be the same file every run.
sox -D "$dir/p12.wav" -r 15385 -b 8 "$dir/p8.wav"
sox -D "$dir/p12.wav" -r 48000 -c 2 "$dir/p48.wav"
sox "$dir/p12.wav" "$dir/p12.flac"
for f in p12.wav p8.wav p48.wav p12.flac; do
  "$rx" --json "$dir/$f" | grep -v '"file"\|"sample_rate"\|"channels"' | \
    sed -E 's/("(score|threshold|cn0_db_hz|line_width_hz|peak_sigma|margin_sigma|code_evidence|eb_n0_db|snr_db_2500hz|ec_n0_db|correlation_gain_db)": -?[0-9.]+)/\2/g; s/("frequency_hz": [0-9]+\.[0-9]{2})[0-9]*/\1/; s/("drift_hz_per_min": -?[0-9]+\.[0-9])[0-9]*/\1/' > "$dir/$f.json"
  "$rx" --text "$dir/$f" > "$dir/$f.txt"
done
for f in p8.wav p48.wav p12.flac; do
  check "$f decodes as p12.wav" 'cmp -s "$dir/p12.wav.txt" "$dir/$f.txt"'
  check "$f reports as p12.wav" 'diff "$dir/p12.wav.json" "$dir/$f.json"'
done
check "the decode found characters" '[ $(wc -c < "$dir/p12.wav.txt") -gt 3 ]'
exit $fail
