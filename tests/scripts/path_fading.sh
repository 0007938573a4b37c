#!/bin/bash
# The channel tool's fading options as a user types them: refusals, the run's report
# (text and JSON), presets, several taps, the same file for the same seed, and the
# Moon driving the main tap. Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
tools "$2"
measure="python3 $(cd "$(dirname "$0")" && pwd)/path_check.py"
cd "$work" || exit 1
$measure tone in.wav 12 12000 1000 0

# Refused before anything is written: exit 2, one line on stderr, no output file.
many=$(printf '0:0,%.0s' $(seq 17)); many=${many%,}
refusals "$path" in.wav out.wav <<EOF_CASES
shape unknown|--doppler-spread 3 --fading flat
shape empty|--doppler-spread 3 --fading ''
jakes without a spread|--fading jakes
convention unknown|--doppler-spread 3 --spread-is hwhm
convention empty|--doppler-spread 3 --spread-is ''
convention without a spread|--spread-is 2sigma
support of a Gaussian|--doppler-spread 3 --spread-is support
support of a Rician|--doppler-spread 3 --fading rician --spread-is support
k-factor with lorentz|--doppler-spread 3 --fading lorentz --k-factor 3
taps empty|--taps ''
taps delay nan|--taps 'nan:0'
taps gain inf|--taps '0:inf'
taps delay negative|--taps '0:0,-1:0'
taps delay too long|--taps '0:0,2000:0'
taps gain too far|--taps '0:0,1:-100'
taps spread too wide|--taps '0:0,1:0:200'
taps spread tiny|--taps '0:0,1:0:1e-5'
taps spread nan|--taps '0:0,1:0:nan'
taps field missing|--taps '0:0,1'
taps field too many|--taps '0:0:1:2'
taps field empty|--taps '0::1'
taps trailing comma|--taps '0:0,'
taps not numbers|--taps 'a:b'
taps too many|--taps '$many'
taps support of a Gaussian|--taps '0:0:3' --spread-is support
preset unknown|--preset itu-awful
preset empty|--preset ''
preset and taps|--preset itu-poor --taps '0:0'
preset and a spread|--preset itu-poor --doppler-spread 1
preset and a shape|--preset itu-poor --fading jakes
preset and a convention|--preset itu-poor --spread-is fwhm
EOF_CASES
"$path" in.wav - --json --doppler-spread 1 > stdout 2> err; rc=$?
check "json into the audio's stream: exit 2, one line (got $rc)" '[ $rc -eq 2 ] && [ "$(wc -l < err)" -eq 1 ] && [ ! -s stdout ]'

# The report: SNR and C/N0 made, each tap's delay, power and half-power width, as
# text on stderr and as JSON on stdout.
"$path" in.wav out.wav --snr -10 --doppler-spread 2 --taps '0:0,2:-3:1' --seed 5 --json > report.json 2> err
rc=$?
check "report run exits 0 (got $rc)" '[ $rc -eq 0 ]'
check "report lines on stderr" 'grep -q "SNR .* dB in 2500 Hz, C/N0 .* dB-Hz, peak-to-average" err &&
  [ "$(grep -c "^emesig-path: tap" err)" -eq 2 ]'
check "report JSON has its figures" 'python3 - report.json <<PY
import json, math, sys
d = json.load(open(sys.argv[1]))
assert abs(d["snr_db_2500hz"] + 10) < 0.5, d
assert abs(d["cn0_db_hz"] - d["snr_db_2500hz"] - 10 * math.log10(2500)) < 0.02, d
assert 5 < d["peak_to_average_db"] < 20 and d["clipped_percent"] is None, d
t = d["taps"]
assert [x["delay_ms"] for x in t] == [0, 2], t
shares = [10 * math.log10(1 / (1 + 10 ** -0.3)), 10 * math.log10(10 ** -0.3 / (1 + 10 ** -0.3))]
assert all(abs(x["set_power_db"] - s) < 0.01 and abs(x["power_db"] - s) < 0.5 for x, s in zip(t, shares)), t
assert abs(t[0]["half_power_width_hz"] - 2) < 0.05 and abs(t[1]["half_power_width_hz"] - 1) < 0.05, t
PY'

# Each convention's spread made into the half-power width the report states.
while IFS='|' read -r name args low high; do
  [ -z "$name" ] && continue
  eval "\"$path\" in.wav out.wav $args" 2> err
  width=$(sed -n 's/.*fading \([0-9.]*\) Hz wide at half power.*/\1/p' err | head -1)
  check "$name: half-power width ${width:-none} in $low..$high" \
    "python3 -c 'import sys; sys.exit(not $low <= float(\"${width:-0}\") <= $high)'"
done <<'EOF_CASES'
gauss as typed|--doppler-spread 3|2.9|3.1
gauss 2 sigma|--doppler-spread 1 --spread-is 2sigma|1.14|1.21
lorentz support|--doppler-spread 10 --fading lorentz --spread-is support|2.96|3.14
jakes support|--doppler-spread 4 --fading jakes --spread-is support|3.85|4.1
preset flutter|--preset itu-flutter|11.4|12.1
EOF_CASES

# Same seed, same file; another seed, another file.
"$path" in.wav a.wav --snr -5 --preset itu-poor --seed 8 2> /dev/null
"$path" in.wav b.wav --snr -5 --preset itu-poor --seed 8 2> /dev/null
"$path" in.wav c.wav --snr -5 --preset itu-poor --seed 9 2> /dev/null
check "a preset run is the same file for the same seed" 'cmp -s a.wav b.wav'
check "and another for another seed" '! cmp -s a.wav c.wav'

# With --moon, the Moon's spread drives the main tap and the preset's own the second.
"$path" in.wav moon.wav --moon --at 2026-12-20T18:00Z --tx JO62 --mhz 1296 --preset itu-poor 2> err; rc=$?
check "Moon and preset run (got $rc)" '[ $rc -eq 0 ]'
check "the main tap follows the Moon's spread" 'python3 - err <<PY
import re, sys
text = open(sys.argv[1]).read()
moon = float(re.search(r"spread ([0-9.]+) Hz", text).group(1))
widths = [float(w) for w in re.findall(r"fading ([0-9.]+) Hz wide", text)]
assert len(widths) == 2 and abs(widths[0] - moon) < 0.03 * moon and abs(widths[1] - 1.177) < 0.03, (moon, widths)
PY'
finish path_fading
