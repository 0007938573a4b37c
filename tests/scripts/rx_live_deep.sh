#!/bin/bash
# emesig-rx --deep beside the live path, driven by --replay in the audio's own time:
# a result every minute of audio, growing with it, and at the end the search of the
# whole recording, the same as --deep on the file; the exit code is the search's.
# Also the options it refuses. Usage: rx_live_deep.sh EMESIG BUILD_DIR
source "$(dirname "$0")/lib/checks.bash"
emesig=$1
tools "$2"

# 130 s of emesig's own signal, 8 dB below where characters stop decoding.
"$emesig" --fast --keys 1,2,3,130 --wav "$work/tx.wav" >/dev/null 2>&1 || fail "emesig could not record"
"$path" "$work/tx.wav" "$work/rx.wav" --snr -30 --offset -23 --drift 0.4 --seed 9 --rate 12000 2>/dev/null ||
  fail "emesig-path could not make the path"

"$rx" --replay --deep "$work/rx.wav" >"$work/live.out" 2>"$work/live.err"
rc=$?
[[ $rc == 0 ]] || fail "replay --deep: exit $rc, not 0: $(cat "$work/live.err")"
grep ' deep ' "$work/live.out" >"$work/deep.out"
"$rx" --deep --json "$work/rx.wav" >"$work/file.json"
rc=$?
[[ $rc == 0 ]] || fail "--deep on the file: exit $rc"

/usr/bin/python3 - "$work/deep.out" "$work/file.json" "$work/live.out" <<'PY' || fail "the deep lines"
import json, sys
lines = [l.split() for l in open(sys.argv[1])]
deep = [dict(x.split("=", 1) for x in f[3:]) | {"heard": float(f[1])} for f in lines]
file = json.load(open(sys.argv[2]))
last = open(sys.argv[3]).read().splitlines()[-1].split()
ok = True
def need(cond, what):
    global ok
    if not cond:
        print("FAIL:", what)
        ok = False
partial = [d for d in deep if d["whole"] == "no"]
whole = [d for d in deep if d["whole"] == "yes"]
need([d["minutes"] for d in partial] == ["1.00", "2.00"], "a partial result at each minute: %s" % partial)
need(len(whole) == 1 and deep[-1] is whole[0], "one whole result, the last")
need(last[2] == "end", "the end line closes the run")
if len(partial) == 2:
    a, b = partial
    need(float(b["tries"]) > float(a["tries"]), "the second minute counts more tries")
    need(float(b["pfa"]) < float(a["pfa"]), "the false-alarm probability falls as minutes pass")
    need(a["heard"] == 60 and b["heard"] == 120, "a replay tells each at its minute")
if whole:
    w = whole[0]
    need(w["detected"] == "yes" and file["detected"], "detected, live and from the file")
    need(abs(float(w["minutes"]) - file["seconds"] / 60) < 0.006, "the whole searched the whole file")
    need(w["statistic"] == "%.2f" % file["statistic"], "statistic %s, file %s" % (w["statistic"], file["statistic"]))
    need(w["pfa"] == "%.3g" % file["false_alarm_probability"], "pfa %s, file %s" % (w["pfa"], file["false_alarm_probability"]))
    need(abs(float(w["offset"]) - file["offset_hz"]) < 6e-4, "offset %s, file %s" % (w["offset"], file["offset_hz"]))
    need(abs(float(w["drift"]) - file["drift_hz_per_min"]) < 6e-4, "drift %s, file %s" % (w["drift"], file["drift_hz_per_min"]))
    need(abs(float(w["offset"]) + 23) < 0.5, "the offset the path put in")
sys.exit(0 if ok else 1)
PY

# A signal while a search runs cancels it: exit 130 and no whole result.
"$rx" --replay --deep "$work/rx.wav" >"$work/int.out" 2>&1 &
pid=$!
for _ in $(seq 200); do grep -q ' deep ' "$work/int.out" && break; sleep 0.05; done
kill -INT $pid
wait $pid
rc=$?
[[ $rc == 130 ]] || fail "Ctrl+C: exit $rc, not 130"
grep -q 'whole=yes' "$work/int.out" && fail "Ctrl+C: a whole result was told: $(cat "$work/int.out")"
tail -n1 "$work/int.out" | grep -q ' end ' || fail "Ctrl+C: no end line: $(cat "$work/int.out")"

# Noise alone: searched, not detected, exit 1.
sox -n -r 12000 -b 16 "$work/noise.wav" synth 65 whitenoise vol 0.2 2>/dev/null
"$rx" --replay --deep "$work/noise.wav" >"$work/noise.out" 2>"$work/noise.err"
rc=$?
[[ $rc == 1 ]] || fail "noise: exit $rc, not 1: $(cat "$work/noise.err")"
grep -q ' deep minutes=1.08 whole=yes detected=no ' "$work/noise.out" || fail "noise: $(cat "$work/noise.out")"

# What does not go with the live deep search: exit 2, one line, nothing heard or told.
while IFS='|' read -r name args; do
  (cd "$work" && eval "\"$rx\" $args") </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  [[ $rc == 2 ]] || fail "$name: exit $rc, not 2"
  [[ $(wc -l <"$work/err") == 1 && ! -s "$work/out" ]] || fail "$name: $(cat "$work/err" "$work/out")"
done <<'EOF'
json|--audio x --deep --json
text|--replay --deep --text rx.wav
plot|--replay --deep --plot p.png rx.wav
moon|--audio x --deep --moon --at 2026-12-20T21:00Z --tx JO65 --mhz 1296
wide|--replay --deep --search 500 rx.wav
file and input|--audio x --deep rx.wav
EOF

finish rx_live_deep
