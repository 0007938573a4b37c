#!/bin/bash
# The channel tool's impairment options as a user types them: each refused value
# ends with exit 2 and one line before anything is written, the accepted ones make a
# file and the run's report of its peak-to-average and clipping.
# Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
tools "$2"
cd "$work" || exit 1
sox -n -r 12000 -b 16 in.wav synth 2 sine 1000 vol 0.5
printf '0\n# the sun rises\n3\n' > good.txt
printf '0\n1\nnan\n' > bad.txt
printf '# nothing\n\n' > comments.txt

refusals "$path" in.wav out.wav <<'EOF_CASES'
impulses empty|--snr 0 --impulses ''
impulses nan rate|--snr 0 --impulses nan:20
impulses inf level|--snr 0 --impulses 2:inf
impulses one field|--snr 0 --impulses 2
impulses four fields|--snr 0 --impulses 2:20:1:1
impulses width zero|--snr 0 --impulses 2:20:0
impulses without noise|--impulses 2:20
bursts two fields|--snr 0 --bursts 1:0.1
bursts as long as the period|--snr 0 --bursts 1:1:10
bursts level nan|--snr 0 --bursts 1:0.1:nan
carrier empty field|--carrier :6
carrier past nyquist|--carrier 7000:6
carrier level far out|--carrier 1000:100
second carrier bad|--carrier 1000:6 --carrier 1500:x
morse wpm too fast|--morse 800:0:200
morse hz negative|--morse -5:0
ssb reversed|--ssb 2700:300
ssb past nyquist|--ssb 300:6500
ssb one edge|--ssb 300
agc attack zero|--agc 0:100
agc decay inf|--agc 10:inf
clip positive|--clip 3
clip nan|--clip nan
phase noise no offset|--phase-noise -80
phase noise wrong separator|--phase-noise -80:100
phase noise not close in|--phase-noise -20@1000
phase noise inf|--phase-noise -inf@100
bits twelve|--bits 12
bits empty|--bits ''
ramp too steep|--snr 0 --noise-ramp 100
ramp without noise|--noise-ramp 3
profile missing|--snr 0 --noise-profile missing.txt
profile empty name|--snr 0 --noise-profile ''
profile bad line|--snr 0 --noise-profile bad.txt
profile no figures|--snr 0 --noise-profile comments.txt
profile with a ramp|--snr 0 --noise-profile good.txt --noise-ramp 3
profile without noise|--noise-profile good.txt
EOF_CASES

args="--snr -5 --impulses 3:25 --bursts 0.5:0.05:10 --carrier 1500:-6 --morse 700:3:25 --morse 1900:-3 \
  --noise-profile good.txt --phase-noise -80@100 --ssb 300:2700 --agc 10:500 --clip -14 --bits 8 --seed 4"
"$path" in.wav a.wav $args 2> err; rc=$?
check "all together: written (got $rc)" '[ $rc -eq 0 ] && [ -s a.wav ]'
check "all together: the report line" \
  'grep -Eq "^emesig-path: made SNR .* peak-to-average [0-9.]+ dB, [0-9.]+ % clipped$" err'
check "all together: clipping reported" '! grep -q " 0.000 % clipped" err'
"$path" in.wav b.wav $args 2> /dev/null
check "same seed, same file" 'cmp -s a.wav b.wav'
cat in.wav | "$path" - c.wav $args 2> /dev/null
check "streamed from a pipe, the same file" 'cmp -s a.wav c.wav'
"$path" in.wav plain.wav --snr -5 2> err
check "without a clipping stage, no clipping figure" '! grep -q "clipped" err'

finish path_impairments
