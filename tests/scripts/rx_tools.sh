#!/bin/bash
# The receiving end's tools as a user runs them: exit codes, one-line errors,
# and the same decode from every file format. Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
tools "$2"
dir=$work

# Bad input: exit 2 and exactly one line on stderr, nothing on stdout.
printf 'not audio at all\n' > "$dir/text.wav"
: > "$dir/empty.wav"
"$model" "$dir/m.wav" 20
head -c 30000 "$dir/m.wav" > "$dir/cut.wav"
sox -n -r 4000 -b 16 "$dir/slow.wav" synth 2 sine 960
mkdir "$dir/folder"
for f in text.wav empty.wav slow.wav missing.wav folder; do
  "$rx" "$dir/$f" > "$dir/out" 2> "$dir/err"; rc=$?
  check "$f exits 2 (got $rc)" '[ $rc -eq 2 ]'
  check "$f one error line" '[ $(wc -l < "$dir/err") -eq 1 ] && [ ! -s "$dir/out" ]'
done
"$rx" --search 0 "$dir/m.wav" > /dev/null 2>&1; rc=$?
check "bad option exits 2" '[ $rc -eq 2 ]'
# Refused options and targets: exit 2, one stderr line, nothing decoded or drawn.
cp "$dir/m.wav" "$dir/m.png"
while IFS='|' read -r name args; do
  [ -z "$name" ] && continue
  (cd "$dir" && eval "\"$rx\" $args") < /dev/null > "$dir/out" 2> "$dir/err"; rc=$?
  check "$name: exit 2 (got $rc)" '[ $rc -eq 2 ]'
  check "$name: one stderr line, no report" '[ "$(wc -l < "$dir/err")" -eq 1 ] && [ ! -s "$dir/out" ]'
  check "$name: no plot file" '[ ! -e "$dir/p.png" ] && [ ! -e "$dir/p.jpg" ]'
done <<'EOF2'
search nan|--search nan m.wav
search inf|--search inf m.wav
search zero|--search 0 m.wav
search empty|--search '' m.wav
drift nan|--max-drift nan m.wav
drift negative|--max-drift -1 m.wav
expect empty|--expect '' m.wav
expect other text|--expect XY m.wav
plot empty|--plot '' m.wav
plot not a png|--plot p.jpg m.wav
plot folder missing|--plot nowhere/p.png m.wav
plot a folder|--plot folder m.wav
plot the input|--plot m.png m.png
plot and labels one file|--plot p.png --labels p.png m.wav
labels into the report|--json --labels /dev/stdout m.wav
labels on standard output|--labels - m.wav
empty file name|''
control characters|$'\e]0;x\a\nm.wav'
EOF2
check "control characters escaped" '! grep -q $'"'"'[\a\e]'"'"' "$dir/err"'
cp "$dir/m.wav" "$dir/"$'\e]0;x\a.wav'
"$rx" "$dir/"$'\e]0;x\a.wav' > "$dir/out" 2>&1
check "control characters escaped in the plain report" '! grep -q $'"'"'[\a\e]'"'"' "$dir/out" && grep -q "^file " "$dir/out"'

# A refused plot costs nothing; a plot that cannot be written is an error after the report.
"$rx" --text --plot /dev/full "$dir/m.wav" > "$dir/out" 2> "$dir/err"; rc=$?
check "plot on a full disk: exit 3 after the report (got $rc)" '[ $rc -eq 3 ] && [ -s "$dir/out" ] && [ "$(wc -l < "$dir/err")" -eq 1 ]'
"$rx" --text --plot "$dir/p.png" "$dir/m.wav" > "$dir/out" 2> "$dir/err"; rc=$?
check "a plot is drawn (rc $rc)" '[ $rc -le 1 ] && [ ! -s "$dir/err" ] && [ "$(head -c 4 "$dir/p.png" | od -An -c | tr -d " ")" = "211PNG" ]'
rm -f "$dir/p.png"
# --expect ro is RO.
check "--expect in any case" 'cmp -s <("$rx" --expect ro "$dir/m.wav") <("$rx" --expect RO "$dir/m.wav")'

# Standard input, read once, whether a pipe or a file; closed streams take no file's place.
"$rx" --text "$dir/m.wav" > "$dir/ref.txt"
check "- reads a pipe" 'cmp -s "$dir/ref.txt" <(cat "$dir/m.wav" | "$rx" --text -)'
check "- reads a file" 'cmp -s "$dir/ref.txt" <("$rx" --text - < "$dir/m.wav")'
check "/dev/stdin reads a pipe" 'cmp -s "$dir/ref.txt" <(cat "$dir/m.wav" | "$rx" --text /dev/stdin)'
"$rx" --text "$dir/m.wav" > /dev/full 2>&-; full=$?
"$rx" --text "$dir/m.wav" >&- 2>&-; rc=$?
"$rx" --text --labels "$dir/closed.labels" "$dir/m.wav" > /dev/null 2>&-
check "closed standard streams: the report fails as on a full disk (got $rc, full $full)" '[ $rc -eq $full ] && [ $rc -gt 1 ]'
check "closed standard streams: no file takes their place" '[ -s "$dir/closed.labels" ] && ! grep -q "emesig-rx" "$dir/closed.labels"'

# Out of memory is the tool's own failure: exit 70 with one line, never a signal.
sox -n -r 8000 -b 16 "$dir/long.wav" synth 600 whitenoise vol 0.1
if (ulimit -v 30000; "$rx" --help > /dev/null 2>&1); then
  (ulimit -v 30000; "$rx" "$dir/long.wav") > /dev/null 2> "$dir/err"; rc=$?
  check "out of memory: exit 70 (got $rc)" '[ $rc -eq 70 ] && [ "$(tail -n 1 "$dir/err" | cut -c1-26)" = "emesig-rx: internal error:" ]'
  # A header that claims two gigaframes through a pipe is a truncated input, not a reason to run out.
  python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); i=d.index(b"data"); sys.stdout.buffer.write(d[:i+4]+struct.pack("<I",0x7FFFFFF0)+d[i+8:])' "$dir/m.wav" > "$dir/liar.wav"
  # (room for the tool and a short file; the header's claim would take gigabytes)
  (ulimit -v 45000; cat "$dir/liar.wav" | "$rx" -) > /dev/null 2> "$dir/err"; rc=$?
  check "a lying header through a pipe: exit 2 (got $rc)" '[ $rc -eq 2 ] && [ "$(wc -l < "$dir/err")" -eq 1 ]'
fi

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
    sed -E 's/("(score|threshold|cn0_db_hz|line_width_hz|peak_sigma|margin_sigma|sure_log_odds|alphabet_log_odds|code_evidence|eb_n0_db|snr_db_2500hz|ec_n0_db|correlation_gain_db)": -?[0-9.]+)/\2/g; s/("frequency_hz": [0-9]+\.[0-9]{2})[0-9]*/\1/; s/("drift_hz_per_min": -?[0-9]+\.[0-9])[0-9]*/\1/' > "$dir/$f.json"
  "$rx" --text "$dir/$f" > "$dir/$f.txt"
done
for f in p8.wav p48.wav p12.flac; do
  check "$f decodes as p12.wav" 'cmp -s "$dir/p12.wav.txt" "$dir/$f.txt"'
  check "$f reports as p12.wav" 'diff "$dir/p12.wav.json" "$dir/$f.json"'
done
check "the decode found characters" '[ $(wc -c < "$dir/p12.wav.txt") -gt 3 ]'
finish rx_tools
