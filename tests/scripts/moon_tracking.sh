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

# A rig that cannot move while transmitting, on a schedule of 2 s periods: each
# setting is made outside transmit periods, on the Doppler at a transmit period's middle
# (at 10 GHz, where it moves by about a hertz from one transmit period to the next).
start=$(date -u -d '+3 sec' +%H:%M:%S)
"$emesig" --audio none --keys 1,2,3,7 --moon --tx JO62 --mhz 10368 --track-doppler moon --rig "rigctld:localhost:$port" \
  --start-at "$start" --period 2 --rig-no-qsy-tx > /dev/null 2> "$dir/sked.log"; rc=$?
check "scheduled tracking exits 0 (got $rc)" '[ $rc -eq 0 ]'
check "scheduled tracking logs its periods" '[ $(grep -c "emesig: [tr]x ..:..:..-..:..:.. UTC" "$dir/sked.log") -ge 2 ]'
mid_period() {
  python3 - "$dir/sked.log" "$start" "$path" <<'PY'
import datetime, json, re, subprocess, sys
log, start, path = sys.argv[1:]
text = open(log).read()
day = re.search(r"(\d{4}-\d\d-\d\d)T", text).group(1)
begin = datetime.datetime.fromisoformat(f"{day}T{start}+00:00")
if begin > datetime.datetime.fromisoformat(re.search(r"(\S+)Z rig", text).group(1) + "+00:00") + datetime.timedelta(hours=12):
    begin -= datetime.timedelta(days=1)  # the run began just before midnight
settings = re.findall(r"(\S+)Z rig transmit frequency (\d+) Hz", text)
assert settings, text
for at, hz in settings:
    t = datetime.datetime.fromisoformat(at + "+00:00")
    offset = (t - begin).total_seconds()
    assert offset < 0 or (offset // 2) % 2 == 1, (at, "set while transmitting")
    # The transmit period this setting is for: the first, or the one after this receive period.
    index = 0 if offset < 0 else int(offset // 2) + 1
    middle = (begin + datetime.timedelta(seconds=2 * index + 1)).strftime("%Y-%m-%dT%H:%M:%SZ")
    info = json.loads(subprocess.run([path, "--moon-info", "--json", "--at", middle, "--tx", "JO62", "--mhz", "10368"],
                                     capture_output=True, text=True, check=True).stdout)
    expected = 10368e6 - info["doppler_hz"] / 2
    print(f"set {hz} Hz at {at} for {middle}, predicted {expected:.2f} Hz", file=sys.stderr)
    assert abs(int(hz) - expected) < 1.5, (hz, expected)
PY
}
check "scheduled transmit dial on the mid-period Doppler, set outside transmit periods" 'mid_period'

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
generator, no-qsy without a period|"$emesig" --audio none --keys 1 --moon --tx JO62 --mhz 1296 --track-doppler full --rig-no-qsy-tx
receiver, schedule not live|"$rx" "$dir/none.wav" --period 60
receiver, bad start|"$rx" --audio x --start-at 25:00 --period 60
LIST
finish moon_tracking
