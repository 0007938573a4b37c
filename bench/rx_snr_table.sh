#!/bin/bash
# Fraction of characters decoded right, and false characters, through emesig-path
# with ten seeds per condition. Run by hand:  bench/rx_snr_table.sh BUILD_DIR [SECONDS]
# The source is emesig's own recording (--fast --keys 1,2,3,SECONDS); when that holds
# no keying yet, the tests' model of emesig's output stands in (said in the output).
set -eu
build=$1
seconds=${2:-300}
rx=$build/src/tools/emesig-rx/emesig-rx
path=$build/src/tools/emesig-path/emesig-path
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

source="emesig --fast --keys 1,2,3,$seconds"
"$build/src/emesig" --fast --keys "1,2,3,$seconds" --wav "$dir/src.wav" --audio none > /dev/null 2>&1 || true
"$rx" --json "$dir/src.wav" > "$dir/ref.json" 2> /dev/null || true
if ! grep -q '"char": "R"' "$dir/ref.json" 2> /dev/null; then
  source="the tests' model of emesig (emesig does not key yet), keys 1,2,3, $seconds s"
  "$build/bench/RxModelSignal" "$dir/src.wav" "$seconds"
  "$rx" --json "$dir/src.wav" > "$dir/ref.json"
fi
echo "source: $source"
/usr/bin/python3 - "$dir/ref.json" <<'PY'
import json, sys
ref = json.load(open(sys.argv[1]))
chars = ref["characters"]
bad = sum(1 for c in chars if not c["parity_ok"] or c["char"] not in "RO")
print("reference: %d characters decoded from the clean source, %d of them wrong, the first %s at %.3f s"
      % (len(chars), bad, chars[0]["char"] if chars else "-", chars[0]["time_s"] if chars else 0))
PY

score() {  # score REF.json OUT.json DELAY -> "right sent false flagged"
  # false: shown as good but wrong or where nothing was sent; flagged: shown with failed parity
  /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import json, sys
ref = json.load(open(sys.argv[1]))["characters"]
out = json.load(open(sys.argv[2])).get("characters", [])
delay = float(sys.argv[3])
right = false = flagged = 0
used = set()
for c in out:
    match = [i for i, r in enumerate(ref) if abs(r["time_s"] + delay - c["time_s"]) < 0.05 and i not in used]
    if match and c["parity_ok"] and c["char"] == ref[match[0]]["char"]:
        right += 1; used.add(match[0])
    elif c["parity_ok"]:
        false += 1
    else:
        flagged += 1
print(right, len(ref), false, flagged)
PY
}

run() {  # run LABEL PATH-OPTIONS...
  local label=$1; shift
  local right=0 sent=0 false=0 flagged=0
  for seed in 1 2 3 4 5 6 7 8 9 10; do
    "$path" "$dir/src.wav" "$dir/p.wav" --delay 2.5 --seed "$seed" "$@"
    "$rx" --json "$dir/p.wav" > "$dir/out.json" || true
    read -r r s f g < <(score "$dir/ref.json" "$dir/out.json" 2.5)
    right=$((right + r)); sent=$((sent + s)); false=$((false + f)); flagged=$((flagged + g))
  done
  printf '| %s | %d / %d | %.1f %% | %d | %d |\n' "$label" "$right" "$sent" "$(echo "100 * $right / $sent" | bc -l)" "$false" "$flagged"
}

echo "| Path | Right / sent | Right | False characters | Flagged (parity failed) |"
echo "|---|---|---|---|---|"
for snr in -10 -14 -17 -19 -20 -21 -22 -24; do
  run "SNR $snr dB, offset +37 Hz, drift 1 Hz/min" --snr "$snr" --offset 37 --drift 1
done
for spread in 1 3 10; do
  run "SNR -15 dB, Doppler spread $spread Hz" --snr -15 --offset 37 --drift 1 --doppler-spread "$spread"
done
