#!/bin/bash
# Live sound through a real (headless) sound server: emesig in real time plays into a
# null sink, and the sink's monitor is recorded and checked against the run's --wav.
# Also: --level, --list-audio, a bad --audio name, --audio none, emesig stopped mid-run, a server
# that stops answering (before and during a run), a fresh server, no server at all, a
# server that dies mid-run, and SIGTERM. Usage: live_audio.sh EMESIG BUILD_DIR
set -u
emesig=$1
here=$(cd "$(dirname "$0")" && pwd)
server="$here/../../scripts/sound-server.sh"
check="$here/live_audio_check.py"
chips="$here/card_chips.py"
dir=$(mktemp -d /tmp/emesig-live.XXXXXX)
busy=()
trap 'for p in "${busy[@]}"; do kill "$p"; done; bash "$server" stop "$dir/fresh"; bash "$server" stop "$dir/server"; rm -rf "$dir"' EXIT
failures=0
# Under a sanitizer (EMESIG_SANITIZED=1) emesig runs several times slower, so the real-time
# figures are told but not judged; what fails the run then is a sanitizer's report.
sanitized=${EMESIG_SANITIZED:-0}

fail() {
  if [[ $sanitized == 1 ]]; then echo "note  $* (timing not judged under a sanitizer)"; return; fi
  echo "FAIL  $*"; failures=$((failures + 1))
}
pass() { echo "ok    $*"; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
within() { awk -v x="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(x > lo && x < hi) }'; }
# Runs emesig (bounded in time) with stderr kept in $dir/$1.err; sets status and seconds.
run() {
  local name=$1 t0
  shift
  t0=$(now)
  timeout -k 2 30 "$emesig" "$@" 2>"$dir/$name.err" >"$dir/$name.out"
  status=$?
  seconds=$(elapsed "$t0")
}
expect_stderr() {  # name, the exact text expected (may be empty)
  if [[ $(cat "$dir/$1.err") == "$2" ]]; then pass "$1: stderr is ${2:-empty}"
  else fail "$1: stderr is not '${2}':"; sed 's/^/      /' "$dir/$1.err"; fi
}
expect_status() {  # name, code
  if [[ $status == "$2" ]]; then pass "$1: exit code $2 after ${seconds}s"
  else fail "$1: exit code $status (want $2) after ${seconds}s"; fi
}
rms_of() {  # raw s16le file from byte offset: the RMS, full scale 1
  /usr/bin/python3 -c "import numpy as np,sys; x=np.fromfile(sys.argv[1],dtype='<i2')[int(sys.argv[2])//2:]/32768; print(f'{np.sqrt(np.mean(x*x)) if len(x) else 0:.5f}')" "$1" "$2"
}

bash "$server" start "$dir/server" || { echo "FAIL  cannot start a sound server"; exit 1; }
eval "$(bash "$server" env "$dir/server")"
# Once the server is gone, no client may start another one behind the test's back.
echo "autospawn = no" >"$dir/client.conf"
export PULSE_CLIENTCONFIG="$dir/client.conf"

# The device list names the null sink.
run list --list-audio
expect_status list 0
grep -q '^emesig' "$dir/list.out" && pass "list: the null sink is listed" || fail "list: $(cat "$dir/list.out")"

# The whole sequence, heard: three stage keys, then a key during the keying ends it.
# The recording is judged against the --wav of the same run, in step from end to end,
# and the --wav chip by chip against a --fast run of the same keys: every keyed chip the
# card played is one the program wrote (a card that laps the program plays stale ones).
# The run at full level keys for 15 s beside two busy loops, as a station computer is
# busy. Now and then the server itself starves the null sink for a few ms while emesig
# counts no gap and loses no byte; such a run is told and tried again, up to three times
# in all, and a third failure fails the test.
live_once() {  # --level, keys
  bash "$server" record "$dir/server" "$dir/live.raw" || { echo "the monitor cannot be recorded"; return 1; }
  launch=$(stat -c %s "$dir/live.raw")
  run live --audio emesig --level "$1" --keys "$2" --wav "$dir/live.wav" --screen "$dir/live.screen"
  sleep 0.3
  bash "$server" stop-record "$dir/server"
  /usr/bin/python3 "$check" "$dir/live.raw" "$launch" "$dir/live.wav" "$2" "$1" || return 1
  /usr/bin/python3 "$chips" "$dir/live.wav" "$dir/reference.wav" || return 1
  # A gap emesig counted (a starved host) is told on stderr: such a run is tried again too.
  [[ ! -s $dir/live.err ]] || { echo "emesig said: $(cat "$dir/live.err")"; return 1; }
}
live_tried() {  # --level, keys
  local try
  for try in 1 2; do
    if live_once "$1" "$2" > "$dir/live.first" 2>&1; then cat "$dir/live.first"; break; fi
    echo "note  live run $try at --level $1 did not match its recording; once more (its report follows)"
    sed 's/^/      | /' "$dir/live.first"
    try=0
  done
  [[ $try != 0 ]] || live_once "$1" "$2" || fail "live: the recording at --level $1"
  expect_status live 0
  expect_stderr live ""
}
"$emesig" --fast --keys 1.3,2.4,3.5,30 --wav "$dir/reference.wav" >/dev/null
for n in 1 2; do bash -c 'while :; do :; done' & busy+=($!); done
live_tried 0 1.3,2.4,3.5,20
for p in "${busy[@]}"; do kill "$p"; done
busy=()
grep -q 'Hit anykey to end' "$dir/live.screen" && grep -q '^R: ' "$dir/live.screen" \
  && pass "live: every prompt came before its key, and the keying began" \
  || fail "live: the screen does not show the whole sequence"
# A set level is heard 20 dB down, and the recording still has the card's full scale.
keys=1.3,2.4,3.5,5.0
live_tried -20 $keys

# SIGTERM while playing: the run ends at once with 143, and the sink falls silent.
bash "$server" record "$dir/server" "$dir/term.raw"
timeout -k 2 30 "$emesig" --keys 9 --wav "$dir/term.wav" 2>"$dir/term.err" &
pid=$!
sleep 1.5
mark=$(stat -c %s "$dir/term.raw")
t0=$(now); kill -TERM $pid; wait $pid; status=$?; seconds=$(elapsed "$t0")
sleep 0.3
bash "$server" stop-record "$dir/server"
expect_status term 143
# A busy host may starve the stream for a moment: emesig then says so, and nothing else.
sed -i '/^emesig: the sound had [0-9]* gap(s), [0-9.]* ms of silence in all, and 0 byte(s) lost (.*)$/d' "$dir/term.err"
expect_stderr term "emesig: stopped by SIGTERM"
after=$(( mark + 2 * 48000 * 30 / 100 ))  # 300 ms after the signal, past the ring's lead and the server's buffer
[[ $(rms_of "$dir/term.raw" $after) == 0.00000 ]] && pass "term: silent after the signal" \
  || fail "term: sound after the signal (RMS $(rms_of "$dir/term.raw" $after))"
within "$seconds" 0 0.5 && pass "term: ended within 0.5 s" || fail "term: took ${seconds}s to end"

# A name the server does not know is a bad option: refused before anything starts.
run badname --audio no-such-sink --keys 0.3 --wav "$dir/badname.wav"
expect_status badname 2
expect_stderr badname "emesig: no single sound device matches 'no-such-sink' (see --list-audio)"
[[ ! -e $dir/badname.wav ]] && pass "badname: no recording made" || fail "badname: a recording was made"

# emesig itself stopped for a second mid-run: the listener missed it, and is told. The
# server's buffer (200 ms, of which it holds some 130 ms) plays on meanwhile.
"$emesig" --keys 9 2>"$dir/paused.err" &
pid=$!
sleep 1.5; kill -STOP $pid; sleep 1; kill -CONT $pid; sleep 0.5
t0=$(now); kill -TERM $pid; wait $pid; status=$?; seconds=$(elapsed "$t0")
expect_status paused 143
silence=$(sed -n 's/^emesig: the sound had [0-9]* gap(s), \([0-9.]*\) ms of silence in all, and 0 byte(s) lost (.*)$/\1/p' "$dir/paused.err")
if [[ -n $silence && $(grep -vc '^emesig: stopped by SIGTERM$' "$dir/paused.err") == 1 ]] && within "$silence" 700 1500; then
  pass "paused: one line tells of the ${silence} ms gap"
else fail "paused: stderr:"; sed 's/^/      /' "$dir/paused.err"; fi

# A server that stops answering: opening gives up within its bound and says so, the
# device list too, and a signal still ends a run that is waiting for it.
server_pid=$(<"$dir/server/server.pid")
kill -STOP "$server_pid"
run frozen --keys 0.3
expect_status frozen 0
expect_stderr frozen "emesig: the sound server does not answer; going on without sound"
within "$seconds" 1.5 4 && pass "frozen: gave up on the server in ${seconds}s" || fail "frozen: took ${seconds}s"
run frozenlist --list-audio
expect_status frozenlist 1
expect_stderr frozenlist "emesig: the sound server does not answer"
timeout -k 2 30 "$emesig" --keys 9 2>"$dir/frozenterm.err" &
pid=$!
sleep 0.5
t0=$(now); kill -TERM $pid; wait $pid; status=$?; seconds=$(elapsed "$t0")
expect_status frozenterm 143
expect_stderr frozenterm "emesig: stopped by SIGTERM"
within "$seconds" 0 0.5 && pass "frozenterm: ended in ${seconds}s" || fail "frozenterm: took ${seconds}s to end"
kill -CONT "$server_pid"

# The server freezes mid-run: the run goes on without sound and a signal ends it at
# once; nothing the client thread uses is freed under it (a ThreadSanitizer build of
# emesig would print its report here).
"$emesig" --keys 9 2>"$dir/freeze.err" &
pid=$!
sleep 1.0; kill -STOP "$server_pid"; sleep 2.5
t0=$(now); kill -TERM $pid; wait $pid; status=$?; seconds=$(elapsed "$t0")
kill -CONT "$server_pid"
expect_status freeze 143
within "$seconds" 0 0.5 && pass "freeze: ended in ${seconds}s" || fail "freeze: took ${seconds}s to end"
if grep -q '^emesig: the sound device stopped playing at [0-9]\.[0-9] s; the run went on without sound$' "$dir/freeze.err" \
  && [[ $(grep -vc '^emesig: stopped by SIGTERM$' "$dir/freeze.err") == 1 ]]; then pass "freeze: one line says the sound stopped"
else fail "freeze: stderr:"; sed 's/^/      /' "$dir/freeze.err"; fi

# --audio none: nothing reaches the server, the run keeps to the wall clock.
bash "$server" record "$dir/server" "$dir/none.raw"
mark=$(stat -c %s "$dir/none.raw")
# A key at 0.3 s, while the sine is being written, ends the run.
run none --audio none --keys 0.3 --wav "$dir/none.wav"
bash "$server" stop-record "$dir/server"
expect_status none 0
expect_stderr none ""
[[ $(rms_of "$dir/none.raw" "$mark") == 0.00000 ]] && pass "none: the sink stayed silent" || fail "none: sound at the sink"
bytes=$(( $(stat -c %s "$dir/none.wav") - 80 ))  # the recording's header is 80 bytes
# 0.3 s is 4615 bytes; the card's bytes are recorded in blocks of 768, and on a loaded
# host the key may land a block either side (3840 and 5376 seen).
(( bytes >= 3840 && bytes <= 5376 )) && pass "none: the card played 0.3 s of bytes ($bytes)" \
  || fail "none: the card played $bytes bytes in a 0.3 s run"
within "$seconds" 0.28 0.8 && pass "none: real time (${seconds}s)" \
  || fail "none: not in real time (${seconds}s)"

# The server dies mid-run: the run goes on without sound and ends as its keys say. It is
# killed 1 s after emesig starts; bus time begins after the opening, so the loss is told
# just under or over 1 s.
run_dead() {
  sleep 1.0
  bash "$server" stop "$dir/server"
}
run_dead &
killer=$!
run dead --keys $keys --wav "$dir/dead.wav"
wait $killer
expect_status dead 0
if grep -q '^emesig: the sound device stopped playing at [01]\.[0-9] s; the run went on without sound$' "$dir/dead.err" \
  && [[ $(wc -l <"$dir/dead.err") == 1 ]]; then pass "dead: one line says the sound stopped"
else fail "dead: stderr:"; sed 's/^/      /' "$dir/dead.err"; fi
within "$seconds" 4.8 6.5 && pass "dead: the keys still came on time (${seconds}s)" \
  || fail "dead: ${seconds}s for a run whose last key is at 5 s"

# A freshly started server holds a new stream back for a second or so (here without
# the monitor reader that keeps the test server's sink ticking): the run waits for the
# stream rather than give it up, and then keeps to the device's clock.
bash "$server" start "$dir/fresh" || fail "cannot start a second server"
kill "$(<"$dir/fresh/keeper.pid")"
eval "$(bash "$server" env "$dir/fresh")"
run fresh --keys $keys
expect_status fresh 0
if grep -q 'stopped playing' "$dir/fresh.err"; then fail "fresh: the stream was given up:"; sed 's/^/      /' "$dir/fresh.err"
else pass "fresh: the stream was waited for"; fi
within "$seconds" 4.9 9 && pass "fresh: the keys kept to the device (${seconds}s)" || fail "fresh: ${seconds}s for a run whose last key is at 5 s"
bash "$server" stop "$dir/fresh"
eval "$(bash "$server" env "$dir/server")"

# No server at all: one line, then the run goes on in real time.
run noserver --keys 0.3
expect_status noserver 0
expect_stderr noserver "emesig: no sound server or output device; going on without sound"
run nolist --list-audio
expect_status nolist 1
expect_stderr nolist "emesig: no sound server or output device"

if [[ $sanitized == 1 ]] && grep -l -E 'Sanitizer|runtime error:' "$dir"/*.err; then
  grep -h -A30 -E 'Sanitizer|runtime error:' "$dir"/*.err | head -120
  failures=$((failures + 1))
fi
echo "$failures failure(s)"
[[ $failures == 0 ]]
