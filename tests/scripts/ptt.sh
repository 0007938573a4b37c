#!/usr/bin/env bash
# Keying a transmitter through Hamlib's dummy rig behind rigctld, with live sound into a
# private sound server: PTT on while the card plays, and off within a second of every
# way a run can end, the ones no handler sees (SIGKILL, a crash) and a stopped run
# included; a run refused or ended when PTT cannot do its job.
# Usage: ptt.sh EMESIG_BINARY BUILD_DIR
set -uo pipefail
emesig="$1"
here=$(cd "$(dirname "$0")" && pwd)
server="$here/../../scripts/sound-server.sh"
work="$(mktemp -d)"
rig_pid=""
cleanup() {
  [ -n "$rig_pid" ] && kill -CONT "$rig_pid" 2>/dev/null && kill "$rig_pid" 2>/dev/null
  bash "$server" stop "$work/server"
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -c 0  # the crash cases leave no core files behind
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# What "within a second" allows: more under a sanitizer, where every step is slower.
bound=1
[[ ${EMESIG_SANITIZED:-0} == 1 ]] && bound=3

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
ptt_of() { timeout 2 rigctl -m 2 -r "localhost:$port" t 2>/dev/null; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
under() { awk -v x="$1" -v y="$2" 'BEGIN { exit !(x < y) }'; }

start_rig() {
  port=$(free_port)
  rigctld -m 1 -P RIG -t "$port" >/dev/null 2>&1 &
  rig_pid=$!
  for _ in $(seq 100); do [ "$(ptt_of)" = 0 ] && return 0; sleep 0.05; done
  fail "the dummy rig never answered on port $port"
  return 1
}
stop_rig() { kill -CONT "$rig_pid" 2>/dev/null; kill "$rig_pid" 2>/dev/null; wait "$rig_pid" 2>/dev/null; rig_pid=""; }

# Waits up to $2 seconds (default 10) for the rig to report PTT $1.
wait_ptt() {
  local t0
  t0=$(now)
  while under "$(since "$t0")" "${2:-10}"; do [ "$(ptt_of)" = "$1" ] && return 0; sleep 0.05; done
  return 1
}
# Waits up to $2 seconds for process $1 to be stopped (state T).
wait_stopped() {
  local t0
  t0=$(now)
  while under "$(since "$t0")" "$2"; do
    [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = T ] && return 0
    sleep 0.02
  done
  return 1
}

bash "$server" start "$work/server" || { echo "FAIL: cannot start a sound server"; exit 1; }
eval "$(bash "$server" env "$work/server")"
echo "autospawn = no" >"$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"

# 1. Refused before anything starts: no daemon, a --ptt that is not one, PTT without
#    live sound, and the PTT options out of range or without --ptt.
port=$(free_port)
while IFS='|' read -r name args; do
  read -ra words <<<"$args"
  "$emesig" --keys 1,2,3,4 --wav "$work/never.wav" "${words[@]}" >"$work/out" 2>"$work/err"
  code=$?
  [ "$code" = 2 ] || fail "$name: exit $code, not 2"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "$name: not one line: $(cat "$work/err")"
  [ -e "$work/never.wav" ] && fail "$name: a recording was started"
  rm -f "$work/never.wav"
done <<TABLE
no daemon|--ptt rigctld:localhost:$port
not rigctld|--ptt rig
no host|--ptt rigctld:
port 0|--ptt rigctld:localhost:0
port x|--ptt rigctld:localhost:x
no port|--ptt rigctld:localhost:
--audio none|--ptt rigctld::$port --audio none
--fast|--ptt rigctld::$port --fast
--tx-limit -1|--ptt rigctld::$port --tx-limit -1
--tx-limit 1.5|--ptt rigctld::$port --tx-limit 1.5
--ptt-delay 1001|--ptt rigctld::$port --ptt-delay 1001
--tx-limit alone|--tx-limit 60
--ptt-delay alone|--ptt-delay 20
TABLE
grep -q "cannot reach the PTT through rigctld at localhost:$port" <(
  "$emesig" --keys 1 --ptt "rigctld:localhost:$port" 2>&1) || fail "an absent daemon is not named"

# 2. Every end of a live run: keyed while the card plays, released within a second.
#    name | keys and options | what ends it | expected exit
while IFS='|' read -r name args ending expected; do
  start_rig || continue
  read -ra words <<<"${args//WORK/$work}"
  # A full disk under the recording: the file may grow by 40 KiB, about 2.7 s of sound.
  (
    [ "$ending" = full ] && { trap '' XFSZ; ulimit -f 40; }
    exec "$emesig" "${words[@]}" --ptt "rigctld::$port"
  ) >/dev/null 2>"$work/err" &
  pid=$!
  if ! wait_ptt 1; then
    fail "$name: PTT never keyed while playing ($(cat "$work/err"))"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    stop_rig
    continue
  fi
  case "$ending" in
    key | limit | full) ;;
    lost) stop_rig ;;
    unkeyed) rigctl -m 2 -r "localhost:$port" T 0 ;;
    frozen)
      kill -STOP "$rig_pid"
      kill -TERM "$pid"
      t0=$(now)
      ;;
    TSTP | STOP)
      kill -s "$ending" "$pid"
      wait_stopped "$pid" "$bound" || fail "$name: the run did not stop"
      wait_ptt 0 "$bound" || fail "$name: PTT still keyed while the run is stopped"
      kill -CONT "$pid"
      wait_ptt 1 "$bound" || fail "$name: not keyed again once continued"
      kill -TERM "$pid"
      ;;
    *) kill -s "$ending" "$pid" ;;
  esac
  { wait "$pid"; } 2>/dev/null  # the shell's own "Killed" and the like are expected here
  code=$?
  # A sanitizer takes a crash for its own to report, and exits with its own code.
  [[ ${EMESIG_SANITIZED:-0} == 1 && $ending == SEGV && $code != 0 ]] && expected=$code
  [ "$code" = "$expected" ] || fail "$name: exit $code, not $expected ($(cat "$work/err"))"
  if [ "$ending" = frozen ]; then
    under "$(since "$t0")" "$bound" || fail "$name: SIGTERM took $(since "$t0") s to end the run"
    kill -CONT "$rig_pid"
  fi
  case "$ending" in
    lost) grep -q "lost the connection.*stopped playing" "$work/err" || fail "$name: not said: $(cat "$work/err")" ;;
    unkeyed) grep -q "reports PTT off; stopped playing" "$work/err" || fail "$name: not said: $(cat "$work/err")" ;;
    limit) grep -q "transmit time limit of 3 s is reached (--tx-limit); PTT released" "$work/err" ||
      fail "$name: not said: $(cat "$work/err")" ;;
    frozen) grep -q "stopped by SIGTERM; PTT through .*release not confirmed" "$work/err" ||
      fail "$name: not said: $(cat "$work/err")" ;;
    TSTP | STOP) grep -q "stopped by SIGTERM" "$work/err" || fail "$name: not said: $(cat "$work/err")" ;;
    # (the sound library may complain first that its shared memory meets the file limit)
    full) [ "$(tail -n 1 "$work/err")" = "emesig: cannot write the WAV file $work/full.wav: File too large" ] ||
      fail "$name: not said in one line: $(cat "$work/err")" ;;
    key) [ -s "$work/err" ] && fail "$name: said $(cat "$work/err")" ;;
    INT | TERM | HUP | QUIT)
      # (a line on gaps in the sound may come before it on a busy host)
      [ "$(tail -n 1 "$work/err")" = "emesig: stopped by SIG$ending" ] || fail "$name: not said: $(cat "$work/err")" ;;
  esac
  if [ -n "$rig_pid" ]; then
    wait_ptt 0 "$bound" || fail "$name: PTT still keyed $bound s after the run ended"
  fi
  stop_rig
done <<'TABLE'
the last key|--keys 0.5,1,1.5,2.5|key|0
Ctrl+C|--keys 60|INT|130
SIGTERM|--keys 60|TERM|143
SIGHUP|--keys 60|HUP|129
Ctrl+\|--keys 60|QUIT|131
SIGKILL|--keys 60|KILL|137
SIGABRT|--keys 60|ABRT|134
a crash|--keys 60|SEGV|139
SIGUSR1|--keys 60|USR1|138
SIGALRM|--keys 60|ALRM|142
Ctrl+Z, then continued|--keys 60|TSTP|143
SIGSTOP, then continued|--keys 60|STOP|143
a frozen daemon, then SIGTERM|--keys 60|frozen|143
--tx-limit 3|--keys 60 --tx-limit 3|limit|6
daemon lost|--keys 60|lost|5
unkeyed from outside|--keys 60|unkeyed|5
the recording's disk full|--keys 60 --wav WORK/full.wav|full|2
TABLE

# 3. No sound server: nothing to send, so the transmitter is never keyed.
start_rig && {
  PULSE_SERVER="unix:$work/nowhere" "$emesig" --keys 5 --ptt "rigctld::$port" >/dev/null 2>"$work/err"
  code=$?
  [ "$code" = 5 ] || fail "no sound server: exit $code, not 5 ($(cat "$work/err"))"
  grep -q "no sound to send, so the transmitter is not keyed" "$work/err" || fail "no sound server: $(cat "$work/err")"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "no sound server: not one line: $(cat "$work/err")"
  stop_rig
}

((failures == 0)) && echo "ptt: all passed"
exit $((failures > 0))
