#!/usr/bin/env bash
# Keying a transmitter through Hamlib's dummy rig behind rigctld: PTT on while the card
# plays, released after every way a run ends, and a run refused or stopped when PTT fails.
# Usage: ptt.sh EMESIG_BINARY BUILD_DIR
set -uo pipefail
emesig="$1"
work="$(mktemp -d)"
rig_pid=""
cleanup() { [ -n "$rig_pid" ] && kill "$rig_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
ptt_of() { rigctl -m 2 -r "localhost:$port" t 2>/dev/null; }

start_rig() {
  port=$(free_port)
  rigctld -m 1 -P RIG -t "$port" >/dev/null 2>&1 &
  rig_pid=$!
  for _ in $(seq 100); do [ "$(ptt_of)" = 0 ] && return 0; sleep 0.05; done
  fail "the dummy rig never answered on port $port"
  return 1
}
stop_rig() { kill "$rig_pid" 2>/dev/null; wait "$rig_pid" 2>/dev/null; rig_pid=""; }

# Waits up to 10 s for the rig to report PTT $1.
wait_ptt() {
  for _ in $(seq 200); do [ "$(ptt_of)" = "$1" ] && return 0; sleep 0.05; done
  return 1
}

# 1. Refused before anything starts: no daemon, or a --ptt that is not one.
port=$(free_port)
for value in "rigctld:localhost:$port" rig rigctld: rigctld:localhost:0 rigctld:localhost:x rigctld:localhost:; do
  "$emesig" --fast --keys 1,2,3,4 --wav "$work/never.wav" --ptt "$value" >"$work/out" 2>"$work/err"
  code=$?
  [ "$code" = 2 ] || fail "--ptt $value: exit $code, not 2"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "--ptt $value: not one line: $(cat "$work/err")"
  [ -e "$work/never.wav" ] && fail "--ptt $value: a recording was started"
  rm -f "$work/never.wav"
done
grep -q "cannot reach the PTT through rigctld at localhost:$port" <(
  "$emesig" --fast --keys 1 --ptt "rigctld:localhost:$port" 2>&1) || fail "an absent daemon is not named"

# 2. Every end of a live run: PTT is keyed while the card plays and released after.
#    name | keys | what ends it | expected exit
while IFS='|' read -r name keys ending expected; do
  start_rig || continue
  "$emesig" --audio none --keys "$keys" --ptt "rigctld::$port" >/dev/null 2>"$work/err" &
  pid=$!
  wait_ptt 1 || fail "$name: PTT never keyed while playing"
  case "$ending" in
    key) ;;
    lost) stop_rig ;;
    unkeyed) rigctl -m 2 -r "localhost:$port" T 0 ;;
    *) kill -s "$ending" "$pid" ;;
  esac
  wait "$pid"
  code=$?
  [ "$code" = "$expected" ] || fail "$name: exit $code, not $expected ($(cat "$work/err"))"
  case "$ending" in
    lost) grep -q "lost the connection.*stopped playing" "$work/err" || fail "$name: not said: $(cat "$work/err")" ;;
    unkeyed) grep -q "reports PTT off; stopped playing" "$work/err" || fail "$name: not said: $(cat "$work/err")" ;;
    key) [ -s "$work/err" ] && fail "$name: said $(cat "$work/err")" ;;
    *) grep -q "stopped by SIG$ending" "$work/err" || fail "$name: not said: $(cat "$work/err")" ;;
  esac
  [ -z "$rig_pid" ] || [ "$(ptt_of)" = 0 ] || fail "$name: PTT left keyed after the run"
  stop_rig
done <<'TABLE'
the last key|0.5,1,1.5,2.5|key|0
Ctrl+C|60|INT|130
SIGTERM|60|TERM|143
SIGHUP|60|HUP|129
daemon lost|60|lost|5
unkeyed from outside|60|unkeyed|5
TABLE

# 3. Virtual time: the whole sequence at once, released at its end.
start_rig && {
  "$emesig" --fast --keys 1,2,3,10 --ptt "rigctld:localhost:$port" >/dev/null 2>"$work/err"
  code=$?
  [ "$code" = 0 ] || fail "--fast: exit $code ($(cat "$work/err"))"
  [ "$(ptt_of)" = 0 ] || fail "--fast: PTT left keyed"
  stop_rig
}

((failures == 0)) && echo "ptt: all passed"
exit $((failures > 0))
