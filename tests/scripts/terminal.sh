#!/usr/bin/env bash
# emesig on a real terminal (tmux, 80x25): the live screen, typed keys, Ctrl+C.
# Usage: terminal.sh EMESIG_BINARY BUILD_DIR
source "$(dirname "$0")/lib/checks.bash"
emesig="$1"
session="emesig-term-$$"
socket="$work/tmux.sock"
tmux_() { tmux -S "$socket" "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# A session that lives throughout, so killing a test's session never ends the server
# while the next one connects.
tmux_ new-session -d -s keeper -x 80 -y 25 "sleep 600"
# A sanitizer build's options survive the clean environments below.
keep=""
for var in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  [ -n "${!var:-}" ] && keep+=" $var=${!var}"
done
fail() { echo "FAIL: $*"; tmux_ capture-pane -p -t "$session" 2>/dev/null | sed 's/^/  | /'; failures=$((failures + 1)); }

# Waits up to $2 seconds for the pane to show text $1.
wait_for() {
  local deadline=$((SECONDS + ${2:-10}))
  while ((SECONDS < deadline)); do
    tmux_ capture-pane -p -t "$session" | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

start() {
  tmux_ kill-session -t "$session" 2>/dev/null
  tmux_ new-session -d -s "$session" -x 80 -y 25 "env -i$keep TERM=tmux-256color PATH=/usr/bin:/bin bash --norc --noprofile"
  tmux_ send-keys -t "$session" "stty sane; clear; $emesig --audio none; echo EXIT=\$?; stty -a | tr ' ' '\n' | grep -E '^-?(icanon|echo)\$' | tr '\n' ' '; echo" Enter
}

# 1. Title, a key advancing a prompt, an arrow key arriving as an extended key.
start
wait_for "TAVQ EME Experimental Modulation for Weak Signal Correlation" 10 || fail "no title"
row1=$(tmux_ capture-pane -p -t "$session" | sed -n 1p)
[ "$row1" = "        TAVQ EME Experimental Modulation for Weak Signal Correlation" ] || fail "title not on row 1: '$row1'"
wait_for "Pure Sinewave [Hit anykey for 64 Chip Rate]" 10 || fail "no first prompt"
tmux_ send-keys -t "$session" x
wait_for "PSK Signal (64 Chip Rate) [Hit anykey for 8 Chip Rate]" 10 || fail "a key did not advance the first prompt"
# An arrow key is 0 then its scan code: the 0 advances, the second code still waits,
# so the next stage's first segment ends the program and the third prompt never comes.
tmux_ send-keys -t "$session" Up
wait_for "EXIT=0" 10 || fail "an arrow key at the second prompt did not end the program"
tmux_ capture-pane -p -t "$session" | grep -qF "PSK Signal (8 Chip Rate)" && fail "third prompt appeared after an extended key"
wait_for "icanon echo" 5 || fail "terminal not restored after a normal end"

# 2. Ctrl+C ends it at once, exit 130, terminal restored, last screen left visible.
start
wait_for "Pure Sinewave [Hit anykey for 64 Chip Rate]" 10 || fail "no first prompt (second run)"
tmux_ send-keys -t "$session" C-c
wait_for "EXIT=130" 10 || fail "Ctrl+C did not end with 130"
wait_for "icanon echo" 5 || fail "terminal not restored after Ctrl+C"
tmux_ capture-pane -p -S -100 -t "$session" | grep -qF "Pure Sinewave [Hit anykey" || fail "final screen not left visible"

# 3. A smaller terminal shows the part round the cursor, and the first-key note whole.
first_key_note="arrow/function keys count as two: the next stage ends too"
tmux_ kill-session -t "$session" 2>/dev/null
tmux_ new-session -d -s "$session" -x 60 -y 20 "env -i$keep TERM=tmux-256color $emesig --audio none --keys 5,6,7,8"
wait_for "$first_key_note" 10 || fail "no whole note on 60x20"
row1=$(tmux_ capture-pane -p -t "$session" | sed -n 1p)
[ "$row1" = "        TAVQ EME Experimental Modulation for Weak Signal Cor" ] || fail "60x20 row 1: '$row1'"
title=$(tmux_ display-message -p -t "$session" '#{pane_title}')
[ "$title" = "[rows 1-19, columns 1-60 of 80x25]" ] || fail "60x20 title: '$title'"
tmux_ kill-session -t "$session" 2>/dev/null
tmux_ new-session -d -s "$session" -x 80 -y 24 "env -i$keep TERM=tmux-256color $emesig --audio none"
wait_for "Pure Sinewave [Hit anykey" 10 || fail "no first prompt on 80x24"
[ "$(tmux_ capture-pane -p -t "$session" | sed -n 24p)" = "$first_key_note" ] || fail "no first-key note on 80x24"
for prompt in "PSK Signal (64 Chip Rate)" "PSK Signal (8 Chip Rate)" "[rows 3-25 of 80x25] enlarge to see all"; do
  tmux_ send-keys -t "$session" x
  # The echo window fills at a character in about 4 s: the view follows it to the bottom.
  wait_for "$prompt" 30 || fail "80x24: no '$prompt' after a key"
done

# 4. A note beside the screen: on the row below it when there is one, else the title.
tmux_ kill-session -t "$session" 2>/dev/null
tmux_ new-session -d -s "$session" -x 80 -y 26 "env -i$keep TERM=tmux-256color $emesig --fast --keys 1000000 --audio x"
wait_for "Pure Sinewave [Hit anykey" 10 || fail "no first prompt on 80x26"
row26=$(tmux_ capture-pane -p -t "$session" | sed -n 26p)
[ "$row26" = "--fast plays no live sound; --audio is ignored" ] || fail "note not on row 26: '$row26'"
tmux_ kill-session -t "$session" 2>/dev/null
tmux_ new-session -d -s "$session" -x 80 -y 25 "env -i$keep TERM=tmux-256color $emesig --fast --keys 1000000 --audio x"
wait_for "Pure Sinewave [Hit anykey" 10 || fail "no first prompt on 80x25"
sleep 0.2
title=$(tmux_ display-message -p -t "$session" '#{pane_title}')
[ "$title" = "--fast plays no live sound; --audio is ignored" ] || fail "note not in the title: '$title'"

# 5. A terminal type curses does not know: one line, and the run goes on without the screen.
start_shell() {
  tmux_ kill-session -t "$session" 2>/dev/null
  tmux_ new-session -d -s "$session" -x 80 -y 25 "env -i$keep TERM=tmux-256color PATH=/usr/bin:/bin bash --norc --noprofile"
}
for setting in "TERM=xterm-nonexistent" "-u TERM"; do
  start_shell
  tmux_ send-keys -t "$session" "clear; env $setting $emesig --fast --keys 1,2,3,4 --audio none 2>$work/err; echo EXIT=\$?" Enter
  # The typed command shows "EXIT=" too: only the value tells that the run has ended.
  wait_for "EXIT=0" 10 || fail "$setting: the run did not end with exit 0"
  [ "$(wc -l <"$work/err")" = 1 ] &&
    grep -qE '^emesig: (the terminal type .xterm-nonexistent. is unknown|TERM is not set); running without the live screen$' "$work/err" ||
    fail "$setting: not one line: $(cat -A "$work/err")"
done

finish terminal
