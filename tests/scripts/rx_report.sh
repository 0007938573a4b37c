#!/bin/bash
# What emesig-rx hands the experimenter, read back as a script would: the JSON
# (parsed, every shape), several files in one call, the label track, the
# character slots in --text, --channel, --centre and the picture's formats.
# Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
tools "$2"
dir=$work

"$model" "$dir/m.wav" 40
"$path" "$dir/m.wav" "$dir/sig.wav" --snr -14 --offset 37 --drift 1 --delay 1 --seed 7
sox -n -r 12000 -b 16 "$dir/noise.wav" synth 30 whitenoise vol 0.1
# Names a script must get back exactly: UTF-8, a quote, a backslash, a control character.
utf8="$dir/Mondecho-Übertragung-月.wav"
odd="$dir/"$'a"b\\c\td.wav'
cp "$dir/sig.wav" "$utf8"
cp "$dir/sig.wav" "$odd"
latin1="$dir/"$'caf\xe9.wav'
cp "$dir/noise.wav" "$latin1"

# One document per file; the same keys with or without a signal; names as given.
"$rx" --json --expect RO "$dir/sig.wav" > "$dir/sig.json"; rc=$?
check "signal: exit 0 (got $rc)" '[ $rc -eq 0 ]'
"$rx" --json "$dir/noise.wav" > "$dir/noise.json"; rc=$?
check "noise: exit 1 (got $rc)" '[ $rc -eq 1 ]'
"$rx" --json "$utf8" > "$dir/utf8.json"
"$rx" --json "$odd" > "$dir/odd.json"
"$rx" --json "$latin1" > "$dir/latin1.json"
"$rx" --json "$dir/sig.wav" "$dir/noise.wav" "$dir/missing.wav" > "$dir/several.json" 2> "$dir/several.err"; rc=$?
check "several files, one unreadable: exit 2 at the end (got $rc)" '[ $rc -eq 2 ]'
check "the unreadable file said on stderr, once" '[ "$(wc -l < "$dir/several.err")" -eq 1 ] && grep -q missing.wav "$dir/several.err"'
"$rx" --json --deep --duration 20 "$dir/sig.wav" > "$dir/deep.json"
schema=$(cd "$(dirname "$0")/../.." && pwd)/doc/emesig-rx.schema.json
python3 - "$dir" "$utf8" "$odd" "$schema" <<'PY' || fail "the checks above"
import json, sys
import jsonschema
d, utf8, odd, schema_path = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
with open(schema_path, encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
def load(name):
    with open(f"{d}/{name}", encoding="utf-8") as f:
        return json.load(f)
problems = []
def need(ok, what):
    if not ok: problems.append(what)
sig, noise = load("sig.json"), load("noise.json")
for doc, name in ((sig, "signal"), (noise, "noise")):
    need(doc["schema"] == 1 and doc["program"] == "emesig-rx" and doc["mode"] == "decode", f"{name}: frame")
    need(isinstance(doc["version"], str) and doc["version"], f"{name}: version")
    need(doc["error"] is None and doc["file_bytes"] is None and doc["channel"] == 1, f"{name}: frame values")
need(list(sig.keys()) == list(noise.keys()), "signal and no signal have the same keys in the same order")
for key in ("carrier", "tracking", "levels", "options"):
    need(list(sig[key].keys()) == list(noise[key].keys()), f"{key}: the same keys")
need(sig["signal_found"] and len(sig["characters"]) >= 6, "signal decoded")
need(set(sig["text"]) <= set("RO?_") and "RORO" in sig["text"], f"text is the decoded text: {sig['text']!r}")
need(len(sig["text"]) == len(sig["characters"]) + sig["missed_slots"], "one text entry per slot")
need(sig["expected"]["sent"] > 0 and sig["options"]["expect"] == "RO", "expected tally and options")
need(sig["options"]["centre_hz"] == 961.5 and sig["options"]["search_hz"] == 200, "options used")
need(all(c["end_s"] > c["time_s"] for c in sig["characters"]), "characters have an end")
need(not noise["signal_found"] and noise["characters"] == [] and noise["stages"] == [] and noise["text"] == "",
     "no signal: empty arrays")
need(noise["levels"]["snr_db_2500hz"] is None and noise["clock_ppm"] is None and noise["expected"] is None,
     "no signal: nulls")
need(load("utf8.json")["file"] == utf8, "a UTF-8 name comes back as given")
need(load("odd.json")["file"] == odd, "a quote, backslash and tab come back as given")
latin = load("latin1.json")
need(latin["file"].endswith("caf\ufffd.wav") and bytes.fromhex(latin["file_bytes"]).endswith(b"caf\xe9.wav"),
     "a name that is not UTF-8: U+FFFD in file, the bytes in file_bytes")
several = load("several.json")
need(isinstance(several, list) and len(several) == 3, "several files: one array, one element each")
need([e["file"].rsplit("/", 1)[1] for e in several] == ["sig.wav", "noise.wav", "missing.wav"], "in the order given")
need(several[0]["signal_found"] and not several[1]["signal_found"], "each file's own result")
need(several[2]["error"] and "missing.wav" in several[2]["error"] and "signal_found" not in several[2],
     "the unreadable file: its frame and error")
for name in ("sig.json", "noise.json", "utf8.json", "odd.json", "latin1.json", "several.json", "deep.json"):
    for error in validator.iter_errors(load(name)):
        problems.append(f"{name} against the schema: {error.message}")
need(load("deep.json")["mode"] == "deep" and load("deep.json")["detected"], "--deep: the same frame")
for p in problems: print("FAIL:", p)
sys.exit(1 if problems else 0)
PY

# Text: several reports one after another, each headed by its file; --text lines named.
"$rx" "$dir/sig.wav" "$dir/noise.wav" > "$dir/several.txt"; rc=$?
check "found in one of two: exit 0 (got $rc)" '[ $rc -eq 0 ]'
check "each report headed by its file" '[ "$(grep -c "^file " "$dir/several.txt")" -eq 2 ]'
"$rx" --text "$dir/noise.wav" "$dir/sig.wav" > "$dir/several.text"
check "--text: one line per file, named" '[ "$(wc -l < "$dir/several.text")" -eq 2 ] && grep -q "^$dir/sig.wav: RORO" "$dir/several.text"'
"$rx" --text "$dir/noise.wav" "$dir/noise.wav" > /dev/null; rc=$?
check "found in none: exit 1 (got $rc)" '[ $rc -eq 1 ]'
"$rx" --plot "$dir/x.png" "$dir/sig.wav" "$dir/noise.wav" > "$dir/out" 2>&1; rc=$?
check "--plot with several files refused (got $rc)" '[ $rc -eq 2 ] && [ ! -e "$dir/x.png" ]'

# A slot where no character was decided is marked, so --text stays in step with the keying.
"$path" "$dir/m.wav" "$dir/weak.wav" --snr -23 --seed 3
"$rx" --json "$dir/weak.wav" > "$dir/weak.json"
check "weak signal: missed slots shown as _" 'python3 -c "
import json,sys; d=json.load(open(sys.argv[1]))
sys.exit(0 if d[\"missed_slots\"] == d[\"text\"].count(\"_\") and len(d[\"text\"]) == len(d[\"characters\"]) + d[\"missed_slots\"] else 1)" "$dir/weak.json"'

# Channels: the one asked is decoded and named; a stereo file says which.
sox -M "$dir/noise.wav" "$dir/sig.wav" "$dir/stereo.wav" trim 0 30
"$rx" "$dir/stereo.wav" > "$dir/st1.txt"; rc1=$?
"$rx" --channel 2 "$dir/stereo.wav" > "$dir/st2.txt"; rc2=$?
check "stereo: channel 1 is the noise (got $rc1), channel 2 the signal (got $rc2)" '[ $rc1 -eq 1 ] && [ $rc2 -eq 0 ]'
check "stereo: the report names the channel" 'head -n 1 "$dir/st2.txt" | grep -q "channel 2 of 2"'
"$rx" --channel 3 "$dir/stereo.wav" > "$dir/out" 2> "$dir/err"; rc=$?
check "a channel the file lacks: exit 2 naming its count (got $rc)" '[ $rc -eq 2 ] && grep -q "has 2 channels" "$dir/err"'

# Labels: start and end with six decimals, tab, the label; stages and characters.
"$rx" --labels "$dir/l.txt" --text "$dir/sig.wav" > /dev/null
check "labels: the label track's layout" '[ -s "$dir/l.txt" ] && ! grep -vqP "^\d+\.\d{6}\t\d+\.\d{6}\t.+$" "$dir/l.txt"'
check "labels: stages and characters" 'grep -qP "\tkeying$" "$dir/l.txt" && grep -qP "\tR$" "$dir/l.txt" && grep -qP "\tO$" "$dir/l.txt"'

# A carrier a long way from 961.5 Hz: found with --centre or a wide search, refused where it cannot fit.
"$path" "$dir/m.wav" "$dir/far.wav" --snr -14 --offset 737 --seed 7
for args in "--centre 1700" "--center 1300 --search 1000" "--search 900"; do
  "$rx" --json $args "$dir/far.wav" > "$dir/far.json"; rc=$?
  check "far carrier, $args: found (got $rc)" '[ $rc -eq 0 ] && python3 -c "
import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if abs(d[\"carrier\"][\"frequency_hz\"] - 1698.56) < 0.2 else 1)" "$dir/far.json"'
done
"$rx" --search 1000 "$dir/far.wav" > "$dir/out" 2> "$dir/err"; rc=$?
check "a search below 0 Hz refused (got $rc)" '[ $rc -eq 2 ] && [ ! -s "$dir/out" ] && grep -q "does not fit" "$dir/err"'
sox "$dir/far.wav" -r 8000 "$dir/far8k.wav"
"$rx" --centre 3500 --search 600 "$dir/far8k.wav" > /dev/null 2> "$dir/err"; rc=$?
check "a search past Nyquist refused (got $rc)" '[ $rc -eq 2 ] && grep -q "0 to 4000 Hz" "$dir/err"'
"$rx" --moon --centre 1000 --at 2026-12-20T21:00Z --tx JO62 --mhz 144 "$dir/far.wav" > /dev/null 2>&1; rc=$?
check "--moon and --centre exclusive (got $rc)" '[ $rc -eq 2 ]'

# The picture in the format its name asks; any other name refused before decoding.
for ext in png svg pdf PNG; do
  "$rx" --plot "$dir/p.$ext" "$dir/sig.wav" > /dev/null 2> "$dir/err"; rc=$?
  check "plot .$ext drawn (rc $rc)" '[ $rc -eq 0 ] && [ ! -s "$dir/err" ]'
done
check "PNG magic" '[ "$(head -c 4 "$dir/p.png" | od -An -c | tr -d " ")" = "211PNG" ]'
check "SVG" 'grep -q "<svg" "$dir/p.svg"'
check "PDF magic" '[ "$(head -c 4 "$dir/p.pdf")" = "%PDF" ]'
"$rx" --plot "$dir/n.png" "$dir/noise.wav" > /dev/null; rc=$?
check "no signal still drawn (rc $rc)" '[ $rc -eq 1 ] && [ -s "$dir/n.png" ]'
"$rx" --plot "$dir/p.jpg" "$dir/sig.wav" > "$dir/out" 2> "$dir/err"; rc=$?
check "plot .jpg refused: exit 2, nothing decoded (got $rc)" '[ $rc -eq 2 ] && [ ! -s "$dir/out" ] && [ ! -e "$dir/p.jpg" ]'
finish rx_report
