#!/usr/bin/env bash
# Virtual time on a terminal takes its keys from a script: without one it is refused
# before anything starts, since it would race ahead of the person at the keyboard.
# Usage: fast_terminal.sh EMESIG_BINARY BUILD_DIR
source "$(dirname "$0")/lib/checks.bash"
emesig="$1"

#  args | expected exit
while IFS='|' read -r args expected; do
  script -qec "$emesig $args --wav $work/out.wav --screen /dev/null; exit \$?" /dev/null </dev/null >"$work/tty"
  code=$?
  [ "$code" = "$expected" ] || fail "'$args' on a terminal: exit $code, not $expected: $(tr -d '\r' <"$work/tty" | tail -3)"
  if [ "$expected" = 2 ]; then
    grep -q "needs --keys" "$work/tty" || fail "'$args': the refusal says nothing"
    [ -e "$work/out.wav" ] && fail "'$args': a recording was started"
  fi
  rm -f "$work/out.wav"
done <<'TABLE'
--fast|2
--fast --keys 1,2,3,4|0
TABLE

finish fast_terminal
