#!/bin/bash
# The rig's dial on the Moon's Doppler through Hamlib's dummy rig: the generator
# keeps the transmit frequency, the live receiver the receive one, each setting
# logged with its UTC time and read back from the rig by another client; a rig
# out of reach is refused before anything starts. Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
emesig=$1
tools "$2"
dir=$work
rig_pid=""
trap '[ -n "$rig_pid" ] && kill "$rig_pid" 2>/dev/null; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
rigctld -m 1 -t "$port" > /dev/null 2>&1 &
rig_pid=$!
frequency() { timeout 2 rigctl -m 2 -r "localhost:$port" "$1" 2> /dev/null; }
for _ in $(seq 100); do [ -n "$(frequency f)" ] && break; sleep 0.05; done

# The logged frequency against the Doppler --moon-info gives for its moment: the
# transmit dial constant on the Moon sits off the nominal by the up leg's Doppler
# (half the echo's, to a few tenths of a hertz), the receive dial on own echoes
# off it by the whole echo's; both in whole Hz.
agrees() {  # LOG MODE: the last logged setting, the rig's reading and the prediction
  python3 - "$1" "$2" "$path" "$(frequency "$3")" <<'PY'
import json, re, subprocess, sys
log, mode, path, read = sys.argv[1:]
lines = [m for m in (re.search(r"(\S+Z) rig (\w+) frequency (\d+) Hz", l) for l in open(log)) if m]
assert lines, open(log).read()
at, dial, hz = lines[-1].group(1), lines[-1].group(2), int(lines[-1].group(3))
assert int(read) == hz, (read, hz)
info = json.loads(subprocess.run([path, "--moon-info", "--json", "--at", at, "--tx", "JO62", "--mhz", "1296"],
                                 capture_output=True, text=True, check=True).stdout)
nominal = 1296e6
expected = nominal - info["doppler_hz"] / 2 if mode == "moon" else nominal + info["doppler_hz"]
print(f"{mode}: {dial} {hz} Hz at {at}, predicted {expected:.2f} Hz", file=sys.stderr)
assert abs(hz - expected) < 1.5, (hz, expected)
PY
}

"$emesig" --audio none --keys 0.5,1,1.5,2.5 --moon --tx JO62 --mhz 1296 --track-doppler moon --rig "rigctld:localhost:$port" \
  > /dev/null 2> "$dir/tx.log"; rc=$?
check "generator tracking exits 0 (got $rc)" '[ $rc -eq 0 ]'
check "generator logs a transmit setting a second" '[ $(grep -c "rig transmit frequency" "$dir/tx.log") -ge 1 ]'
check "generator's transmit dial as predicted" 'agrees "$dir/tx.log" moon f'

"$rx" --audio no-such-input-anywhere --moon --tx JO62 --mhz 1296 --track-doppler echo \
  --rig "rigctld:localhost:$port" --duration 1 > /dev/null 2> "$dir/rx.log"; rc=$?
check "receiver tracking ends on the missing input (got $rc)" '[ $rc -eq 2 ] || [ $rc -eq 4 ]'
check "receiver's receive dial as predicted" 'agrees "$dir/rx.log" echo f'

# Refused before anything starts: exit 2, one line.
while IFS='|' read -r name args; do
  eval "set -- $args"
  "$@" > /dev/null 2> "$dir/err"; rc=$?
  check "$name exits 2 (got $rc)" '[ $rc -eq 2 ]'
  check "$name says one line" '[ $(wc -l < "$dir/err") -eq 1 ]'
done <<LIST
generator, no rig|"$emesig" --audio none --keys 1 --moon --tx JO62 --mhz 1296 --track-doppler full --rig rigctld:localhost:1
generator, no band|"$emesig" --audio none --keys 1 --moon --tx JO62 --track-doppler full
generator, virtual time|"$emesig" --fast --keys 1 --moon --tx JO62 --mhz 1296 --track-doppler full
generator, stations alone|"$emesig" --fast --keys 1 --tx JO62 --mhz 1296
receiver, no rig|"$rx" --audio x --moon --tx JO62 --mhz 1296 --track-doppler echo --rig rigctld:localhost:1
receiver, not live|"$rx" "$dir/none.wav" --moon --at 2026-12-20T18:00Z --tx JO62 --mhz 1296 --track-doppler echo
LIST
finish moon_tracking
