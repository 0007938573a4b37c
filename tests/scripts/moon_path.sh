#!/bin/bash
# The Moon's geometry in the tools as a user runs them: refusals with exit 2,
# the figures as JSON, and echoes simulated for a real date and decoded with the
# predicted centre. Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
emesig=$1
tools "$2"
dir=$work
at=2026-12-20T18:00Z

"$emesig" --fast --keys 1,2,3,90 --wav "$dir/tx.wav" > /dev/null

# Refused before any work: exit 2, one line on stderr, nothing written.
while IFS='|' read -r name args; do
  eval "set -- $args"
  "$@" > "$dir/out" 2> "$dir/err"; rc=$?
  check "$name exits 2 (got $rc)" '[ $rc -eq 2 ]'
  check "$name says one line" '[ $(wc -l < "$dir/err") -eq 1 ] && [ ! -s "$dir/out" ]'
  check "$name writes no file" '[ ! -e "$dir/never.wav" ]'
done <<LIST
bad locator, info|"$path" --moon-info --at $at --tx JO6 --mhz 144
bad rx locator, path|"$path" "$dir/tx.wav" "$dir/never.wav" --moon --at $at --tx JO62 --rx SS00 --mhz 144
bad locator, receiver|"$rx" "$dir/tx.wav" --moon --at $at --tx JO62zz --mhz 144
bad date|"$path" --moon-info --at 2026-02-30T18:00Z --tx JO62 --mhz 144
no band|"$path" --moon-info --at $at --tx JO62
band not a number|"$path" --moon-info --at $at --tx JO62 --mhz nan
moon options alone|"$path" "$dir/tx.wav" "$dir/never.wav" --at $at --tx JO62 --mhz 144
moon and a fixed offset|"$path" "$dir/tx.wav" "$dir/never.wav" --moon --at $at --tx JO62 --mhz 144 --offset 10
bad dial correction|"$path" "$dir/tx.wav" "$dir/never.wav" --moon --at $at --tx JO62 --mhz 144 --dial-correction half
Moon down at rx|"$path" "$dir/tx.wav" "$dir/never.wav" --moon --at $at --tx JO62 --rx FN20 --mhz 144
windows without --from|"$path" --moon-windows --tx JO62 --rx FN20 --days 2
windows over too many days|"$path" --moon-windows --from $at --days 40 --tx JO62
json alone|"$path" --json --at $at --tx JO62 --mhz 144
sky map missing|"$path" --moon-info --at $at --tx JO62 --mhz 144 --sky-map "$dir/no-such-map.txt"
carrier out of the passband|"$path" "$dir/tx.wav" "$dir/never.wav" --moon --at $at --tx JO62 --mhz 10368
LIST

# The figures as JSON, and a warning (not a failure) when the Moon is down at one end.
"$path" --moon-info --json --at $at --tx JO62 --rx FN20 --mhz 144 > "$dir/info.json" 2> "$dir/err"; rc=$?
check "info exits 0 (got $rc)" '[ $rc -eq 0 ]'
check "info warns of the Moon down at rx" 'grep -q "below the horizon at rx (FN20" "$dir/err"'
check "info JSON has its figures" 'python3 -c "
import json, sys
d = json.load(open(sys.argv[1]))
assert all(isinstance(d[k], float) for k in (\"doppler_hz\", \"drift_hz_per_min\", \"delay_s\", \"spread_hz\"))
assert d[\"tx\"][\"elevation_deg\"] > 0 > d[\"rx\"][\"elevation_deg\"] and 0 <= d[\"rx\"][\"azimuth_deg\"] < 360
assert 2.3 < d[\"delay_s\"] < 2.8
assert abs(d[\"limb_to_limb_hz\"] - 2 * d[\"spread_hz\"]) < 2e-4
assert -90 < d[\"dpol_deg\"] <= 90 and d[\"polarisation_loss_db\"] >= 0 and -30 < d[\"declination_deg\"] < 30
assert 0 < d[\"dgrd_db\"] == d[\"path_loss_db\"] and d[\"sky_k\"] is None
assert all(0 <= d[s][\"sun_from_moon_deg\"] <= 180 for s in (\"tx\", \"rx\"))
" "$dir/info.json"'

# The common windows as JSON: each one inside the span, both stations at the
# elevation at its middle as --moon-info figures it.
"$path" --moon-windows --json --from 2026-12-20T00:00Z --days 2 --tx JO62 --rx FN20 --min-elevation 15 \
  > "$dir/windows.json"; rc=$?
check "windows exit 0 (got $rc)" '[ $rc -eq 0 ]'
check "windows agree with the figures of their middles" 'python3 - "$dir/windows.json" "$path" <<PY
import datetime, json, subprocess, sys
d = json.load(open(sys.argv[1]))
assert len(d["windows"]) >= 2, d
for w in d["windows"]:
    start, end = (datetime.datetime.fromisoformat(w[k].replace("Z", "+00:00")) for k in ("start", "end"))
    middle = start + (end - start) / 2
    info = json.loads(subprocess.run([sys.argv[2], "--moon-info", "--json", "--at", middle.strftime("%Y-%m-%dT%H:%M:%SZ"),
                                      "--tx", "JO62", "--rx", "FN20", "--mhz", "144"], capture_output=True, text=True).stdout)
    assert min(info["tx"]["elevation_deg"], info["rx"]["elevation_deg"]) >= 15, (w, info)
    assert w["dgrd_low_db"] <= info["dgrd_db"] + 0.01 and info["dgrd_db"] <= w["dgrd_high_db"] + 0.01, (w, info)
PY'
"$path" "$dir/tx.wav" "$dir/down.wav" --moon --below-horizon --at $at --tx JO62 --rx FN20 --mhz 144 2> /dev/null
check "--below-horizon goes on" '[ -s "$dir/down.wav" ]'

# Echoes decoded with the predicted centre: the carrier measured at mid-file
# against the Doppler --moon-info predicts for that moment (1 Hz at 144 MHz is
# about 1 m/s of range rate; at 1296 MHz the 8 Hz libration fading moves the line more).
# One fading realisation for every row (seed 3): under seed 1 a deep fade takes most of
# the 144 MHz characters, a chance of the channel that says nothing of the geometry.
while read -r mhz dial tolerance; do
  name="$mhz MHz echo, dial $dial"
  "$path" "$dir/tx.wav" "$dir/rx.wav" --moon --at $at --tx JO62 --mhz "$mhz" --dial-correction "$dial" --snr -10 --seed 3 \
    2> /dev/null
  "$rx" "$dir/rx.wav" --moon --at $at --tx JO62 --mhz "$mhz" --dial-correction "$dial" --json --expect RO \
    > "$dir/rx.json" 2> /dev/null; rc=$?
  check "$name found (got $rc)" '[ $rc -eq 0 ]'
  check "$name: carrier and characters as predicted" 'python3 - "$dir/rx.json" "$path" "$at" "$mhz" "$dial" "$tolerance" <<PY
import datetime, json, subprocess, sys
result, path, at, mhz, dial, tolerance = sys.argv[1:]
d = json.load(open(result))
middle = d["seconds"] / 2
start = datetime.datetime.fromisoformat(at.replace("Z", "+00:00"))
def doppler(when):
    out = subprocess.run([path, "--moon-info", "--json", "--at", when.strftime("%Y-%m-%dT%H:%M:%S.%fZ"), "--tx", "JO62",
                          "--mhz", mhz], capture_output=True, text=True, check=True).stdout
    return json.loads(out)["doppler_hz"]
correction = doppler(start) if dial == "start" else float(dial)
predicted = 15385 / 16 + doppler(start + datetime.timedelta(seconds=middle)) - correction
c = d["carrier"]
measured = c["frequency_hz"] + c["drift_hz_per_min"] * middle / 60
print(f"{mhz} MHz: measured {measured:.3f} Hz, predicted {predicted:.3f} Hz", file=sys.stderr)
assert abs(measured - predicted) < float(tolerance), (measured, predicted)
assert d["expected"]["correct"] >= 15, d["expected"]
PY'
done <<LIST
144 start 1.0
144 0 1.0
432 0 1.5
1296 start 3.0
LIST
finish moon_path
