#!/bin/bash
# The channel tool as a user runs it: refusals, the input never overwritten, standard
# input and output, the same file streamed as held whole, and the path's physics.
# Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
tools "$2"
measure="python3 $(cd "$(dirname "$0")" && pwd)/path_check.py"
dir=$work
cd "$dir" || exit 1

$measure make in.wav 12
sum_in=$(md5sum < in.wav)
printf 'not audio at all\n' > text.wav
sox -n -r 4000 -b 16 slow.wav synth 1 sine 960
sox -n -r 12000 -b 16 -D silent.wav trim 0 2
mkdir folder

# Refused before anything is written: exit 2, one line on stderr, no output file.
refusals "$path" <<'EOF'
snr nan|in.wav out.wav --snr nan
snr inf|in.wav out.wav --snr inf
snr -inf|in.wav out.wav --snr -inf
snr far out|in.wav out.wav --snr 1e9
snr empty|in.wav out.wav --snr ''
offset nan|in.wav out.wav --offset nan
drift inf|in.wav out.wav --drift inf
delay negative|in.wav out.wav --delay -1
delay nan|in.wav out.wav --delay nan
spread nan|in.wav out.wav --doppler-spread nan
spread denormal|in.wav out.wav --doppler-spread 1e-300
spread tiny|in.wav out.wav --doppler-spread 1e-7
spread too wide|in.wav out.wav --doppler-spread 200
spread negative|in.wav out.wav --doppler-spread -1
clock too far|in.wav out.wav --clock-ppm 2000
clock nan|in.wav out.wav --clock-ppm nan
fading unknown|in.wav out.wav --doppler-spread 3 --fading flat
fading without spread|in.wav out.wav --fading rician
k-factor without rician|in.wav out.wav --doppler-spread 3 --k-factor 3
k-factor nan|in.wav out.wav --doppler-spread 3 --fading rician --k-factor nan
rate too low|in.wav out.wav --rate 100
seed negative|in.wav out.wav --seed -1
seed too large|in.wav out.wav --seed 18446744073709551616
empty input name|'' out.wav
empty output name|in.wav ''
missing input|missing.wav out.wav
text input|text.wav out.wav
input too slow|slow.wav out.wav
noise against silence|silent.wav out.wav --snr -10
input a folder|folder out.wav
output folder missing|in.wav nowhere/out.wav
control characters|$'\e]0;x\a\nin.wav' out.wav
EOF
"$path" $'\e]0;x\a\n.wav' out.wav 2> err
check "control characters escaped" '! grep -q $'"'"'[\a\e]'"'"' err && grep -q "\\\\e]0;x\\\\x07\\\\n" err'

# The input, under any name and through any descriptor, is never the output.
ln in.wav hard.wav
ln -s in.wav soft.wav
while IFS='|' read -r name args; do
  [ -z "$name" ] && continue
  eval "\"$path\" $args" 2> err; rc=$?
  check "same file, $name: exit 2 (got $rc)" '[ $rc -eq 2 ] && [ "$(wc -l < err)" -eq 1 ]'
  check "same file, $name: input untouched" '[ "$(md5sum < in.wav)" = "$sum_in" ]'
done <<'EOF'
same name|in.wav in.wav
another spelling|in.wav ./in.wav
hard link|in.wav hard.wav
symbolic link|soft.wav in.wav
standard input|- in.wav < in.wav
standard output|in.wav - >> in.wav
EOF

# Streamed in blocks, the output is the sample-for-sample file the whole-signal model
# made (rate kept, so no resampler is involved).
while IFS='|' read -r sum args; do
  [ -z "$sum" ] && continue
  eval "\"$path\" in.wav out.wav --rate 15385 $args"
  check "same file as before for '$args'" '[ "$(md5sum < out.wav | cut -c1-32)" = "$sum" ]'
done <<'EOF'
6a1843c81121df87eff878843d39fb78|
33de6b121247d796a624c7a1b41b541c|--snr -10 --seed 3
733e64e71b1af12dde280a6dd982ccda|--snr -15 --offset 37 --drift 1 --delay 2.5 --doppler-spread 3 --seed 7
d439ce0ff56c898ac7c8c5a78d8a1036|--snr -5 --doppler-spread 0.5 --seed 2 --delay 0.3
EOF

# Standard input read once (a pipe), standard output into a file (WAV) or a pipe (AU).
set_args="--snr -8 --offset 12 --delay 1 --doppler-spread 1 --seed 4"
"$path" in.wav ref.wav $set_args
cat in.wav | "$path" - piped.wav $set_args
check "a pipe in gives the same file" 'cmp -s ref.wav piped.wav'
"$path" in.wav - $set_args > stdout.wav
check "standard output into a file is the same WAV" 'cmp -s ref.wav stdout.wav'
"$path" in.wav - $set_args | cat > piped.au
sox ref.wav -t raw ref.raw
sox -V1 piped.au -t raw piped.raw
check "a pipe out carries the same samples" 'cmp -s ref.raw piped.raw'
# Closed standard streams: nothing the tool writes lands in the output file.
"$path" in.wav closed.wav $set_args <&- >&- 2>&-
check "closed standard streams leave the output whole" 'cmp -s ref.wav closed.wav'

# The recording clock: a card fast by 1000 ppm hears 1000 Hz at 999 Hz and takes
# 1000 ppm more samples.
$measure tone tone.wav 4 12000 1000 0
"$path" tone.wav fast.wav --clock-ppm 1000
check "a fast recording clock lowers the tone" '[ "$($measure peak fast.wav 998 1000 0.1)" = "999.000" ]'
check "a fast recording clock adds samples" '[ $(( $($measure frames fast.wav) - 48048 )) -ge -1 ] && [ $(( $($measure frames fast.wav) - 48048 )) -le 1 ]'

# Fading: the steady share of a tone's power is K/(K+1) for Rician, about none for Gaussian.
$measure tone tone20.wav 20 12000 1000 0
while IFS='|' read -r name args low high; do
  [ -z "$name" ] && continue
  eval "\"$path\" tone20.wav faded.wav --doppler-spread 3 $args"
  share=$($measure steady faded.wav 1000)
  check "$name: steady share $share in $low..$high" "python3 -c 'import sys; sys.exit(not $low <= $share <= $high)'"
done <<'EOF'
gaussian||0|0.05
rician 10 dB|--fading rician --k-factor 10|0.86|0.96
rician 0 dB|--fading rician --k-factor 0|0.45|0.55
rician -10 dB|--fading rician --k-factor -10 --seed 9|0.05|0.14
EOF

# Noise from the first sample to the last: the delay's lead and a silent end alike.
$measure tone quiet.wav 2 12000 1000 2
"$path" quiet.wav noisy.wav --snr 0 --delay 1
first=$($measure rms noisy.wav 0 0.5)
last=$($measure rms noisy.wav 4.5 0.5)
check "noise at both ends ($first, $last)" "python3 -c 'import sys; sys.exit(not (0 < $first and 0.8 < $first / $last < 1.25))'"

# A decodable result through a pipe into the receiver.
"$path" in.wav - --snr -5 | "$rx" --text - > text.out; rc=${PIPESTATUS[1]}
check "piped into the receiver (rc $rc)" '[ $rc -le 1 ]'
finish rx_path
