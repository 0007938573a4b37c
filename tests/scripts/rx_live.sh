#!/bin/bash
# emesig-rx decoding live from a private headless sound server: a recording is played
# into the null sink while emesig-rx decodes the sink's monitor. The characters told
# must be the file decode's; its --record, replayed through the live path, must give
# the very same event lines. Also: the input list, a bad name, no server, a frozen
# server and SIGTERM. Usage: rx_live.sh EMESIG BUILD_DIR
set -u
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
server="$here/../../scripts/sound-server.sh"
rx=$build/src/tools/emesig-rx/emesig-rx
path=$build/src/tools/emesig-path/emesig-path
model=$build/bench/RxModelSignal
dir=$(mktemp -d /tmp/emesig-rxlive.XXXXXX)
trap 'kill -CONT $(cat "$dir/server/server.pid" 2>/dev/null) 2>/dev/null; bash "$server" stop "$dir/server"; rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL  $*"; failures=$((failures + 1)); }
pass() { echo "ok    $*"; }
# The characters of event lines, in order (failed parity as ?).
chars() { awk '$3 == "character" { c = ""; p = ""
  for (i = 4; i <= NF; ++i) { if ($i ~ /^char=/) c = substr($i, 6); if ($i ~ /^parity=/) p = substr($i, 8) }
  printf "%s", (p == "ok" ? c : "?") } END { print "" }' "$1"; }
# Event lines without the wall-clock field.
events() { cut -d' ' -f2- "$1"; }

# No server at all: one line, exit 4, at once.
export XDG_RUNTIME_DIR="$dir/none" PULSE_SERVER="unix:$dir/none/native"
mkdir -p "$dir/none" && chmod 700 "$dir/none"
echo "autospawn = no" >"$dir/client.conf"
export PULSE_CLIENTCONFIG="$dir/client.conf"
timeout 10 "$rx" --audio x --duration 5 >"$dir/none.out" 2>"$dir/none.err"; rc=$?
[[ $rc == 4 && $(wc -l <"$dir/none.err") == 1 ]] && pass "no server: exit 4, one line" || fail "no server: exit $rc: $(cat "$dir/none.err")"

bash "$server" start "$dir/server" || { echo "FAIL  cannot start a sound server"; exit 1; }
eval "$(bash "$server" env "$dir/server")"

timeout 10 "$rx" --list-audio >"$dir/list.out" 2>&1; rc=$?
[[ $rc == 0 ]] && grep -q '^emesig.monitor' "$dir/list.out" && pass "list: the sink's monitor is listed" ||
  fail "list: exit $rc: $(cat "$dir/list.out")"
timeout 10 "$rx" --audio no-such-input --duration 5 >/dev/null 2>"$dir/bad.err"; rc=$?
[[ $rc == 2 ]] && grep -q 'emesig.monitor' "$dir/bad.err" && pass "a bad name: exit 2 with the list" ||
  fail "a bad name: exit $rc: $(cat "$dir/bad.err")"

# What is played: 45 s of the whole sequence through a path, at the rate a card records.
"$model" "$dir/tx.wav" 45 1 2 3
"$path" "$dir/tx.wav" "$dir/play.wav" --snr -12 --offset 17 --drift 0.5 --delay 0.5 --seed 5 --rate 48000 2>/dev/null
want=$("$rx" --text "$dir/play.wav")

# Live: emesig-rx listens first, then the recording is played into the sink.
timeout -k 2 90 "$rx" --audio emesig.monitor --duration 52 --record "$dir/heard.wav" >"$dir/live.out" 2>"$dir/live.err" &
rxpid=$!
sleep 1.5
paplay --device=emesig "$dir/play.wav" || fail "paplay could not play"
wait $rxpid; rc=$?
got=$(chars "$dir/live.out")
echo "      file decode: $want"
echo "      live decode: $got"
[[ $rc == 0 ]] && pass "live: exit 0" || fail "live: exit $rc: $(cat "$dir/live.err")"
# The capture may cut the first or the last character short.
trimmed=${want:1:${#want}-2}
[[ ${#got} -ge $((${#want} - 2)) && $want == *"$got"* || $got == *"$trimmed"* ]] && [[ -n $got ]] &&
  pass "live: the file decode's characters" || fail "live: the characters differ from the file decode's"
awk '$3 == "character" && $0 !~ / at=[0-9.]+ / { bad = 1 } END { exit bad }' "$dir/live.out" &&
  grep -q ' end characters=' "$dir/live.out" && pass "live: the event lines parse" || fail "live: event lines: $(head -3 "$dir/live.out")"

# The recording, replayed through the live path: the same lines.
"$rx" --replay "$dir/heard.wav" >"$dir/replay.out" 2>"$dir/replay.err"
if diff <(events "$dir/live.out") <(events "$dir/replay.out") >"$dir/diff"; then pass "record: replayed, the same event lines"
else fail "record: the replay differs:"; sed 's/^/      /' "$dir/diff" | head -10; fi

# On a schedule whose transmit period covers the whole run, what is heard is own
# transmission: nothing is decoded (a receive period in its place decodes 5 characters
# in these 25 s), and the period is logged. The start is whole seconds ahead, so a
# loaded machine that starts the program late does not find it passed (and the
# schedule a day away).
start=$(date -u -d '+3 sec' +%H:%M:%S)
timeout -k 2 60 "$rx" --audio emesig.monitor --duration 25 --start-at "$start" --period 60 --first tx \
  >"$dir/sked.out" 2>"$dir/sked.err" &
rxpid=$!
sleep 1.5
paplay --device=emesig "$dir/play.wav" || fail "paplay could not play"
wait $rxpid; rc=$?
[[ $rc == 1 && -z $(chars "$dir/sked.out") ]] && pass "schedule: nothing decoded in a transmit period" ||
  fail "schedule: exit $rc, decoded '$(chars "$dir/sked.out")'"
grep -q "^emesig-rx: tx $start-..:..:.. UTC$" "$dir/sked.err" && pass "schedule: the period is logged" ||
  fail "schedule: no period line: $(cat "$dir/sked.err")"

# SIGTERM mid-run: exit 143, and the recording so far is a valid file.
timeout -k 2 30 "$rx" --audio emesig.monitor --record "$dir/term.wav" >/dev/null 2>"$dir/term.err" &
rxpid=$!
sleep 2
kill -TERM $rxpid
wait $rxpid; rc=$?
frames=$(soxi -s "$dir/term.wav" 2>/dev/null || echo 0)
[[ $rc == 143 && $frames -gt 0 ]] && pass "SIGTERM: exit 143, $frames frames recorded" || fail "SIGTERM: exit $rc, $frames frames"

# A frozen server: the wait is bounded, one line, exit 4.
kill -STOP "$(cat "$dir/server/server.pid")"
start=$(date +%s.%N)
timeout -k 2 20 "$rx" --audio emesig.monitor --duration 30 >/dev/null 2>"$dir/frozen.err"; rc=$?
took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
kill -CONT "$(cat "$dir/server/server.pid")"
[[ $rc == 4 && $(wc -l <"$dir/frozen.err") == 1 ]] && awk -v t="$took" 'BEGIN { exit !(t < 4) }' &&
  pass "a frozen server: exit 4 after ${took}s" || fail "a frozen server: exit $rc after ${took}s: $(cat "$dir/frozen.err")"

[[ $failures == 0 ]] && echo "rx_live: all passed" || echo "rx_live: $failures failed"
exit $((failures > 0))
