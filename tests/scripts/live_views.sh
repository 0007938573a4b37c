#!/usr/bin/env bash
# The live screens on a real terminal (tmux) with a private sound server: emesig's status
# line (sound device, level, PTT, gaps) below the PC's screen when there is a row for it,
# in the title when there is not; emesig-rx's live view left on the terminal when the run
# ends, with only its end line after it. Usage: live_views.sh EMESIG_BINARY BUILD_DIR
source "$(dirname "$0")/lib/checks.bash"
emesig="$1"
tools "$2"
server="$(cd "$(dirname "$0")" && pwd)/../../scripts/sound-server.sh"
session="emesig-views-$$"
socket="$work/tmux.sock"
tmux_() { tmux -S "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null; bash "$server" stop "$work/server"; rm -rf "$work"' EXIT
bash "$server" start "$work/server" || { echo "FAIL: cannot start a sound server"; exit 1; }
eval "$(bash "$server" env "$work/server")"
tmux_ new-session -d -s keeper -x 80 -y 25 "sleep 600"
fail() { echo "FAIL: $*"; tmux_ capture-pane -p -t "$session" 2>/dev/null | sed 's/^/  | /'; failures=$((failures + 1)); }
run() {  # COLUMNS ROWS COMMAND: in a fresh pane, its shell kept after it ends
  tmux_ kill-session -t "$session" 2>/dev/null
  tmux_ new-session -d -s "$session" -x "$1" -y "$2" \
    "env -i TERM=tmux-256color PATH=/usr/bin:/bin XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR PULSE_SERVER=$PULSE_SERVER bash --norc --noprofile"
  tmux_ send-keys -t "$session" "clear; $3; echo EXIT=\$?" Enter
}
wait_for() {  # TEXT SECONDS
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    tmux_ capture-pane -p -t "$session" | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
# A starved host may count a gap: the count is not checked.
status="sound emesig  level -6 dB  no PTT  gaps "

run 80 27 "$emesig --audio emesig"
wait_for "Pure Sinewave [Hit anykey" 10 || fail "emesig: no first prompt on 80x27"
wait_for "$status" 5 || fail "emesig: no status line on 80x27"
# The first-key note takes the first row below the PC's screen, the status the next.
row=$(tmux_ capture-pane -p -t "$session" | grep -nF -- "$status" | cut -d: -f1)
[ "$row" = 27 ] || fail "emesig: the status line is on row '$row', not 27, below the note"
tmux_ send-keys -t "$session" C-c
wait_for "EXIT=130" 10 || fail "emesig: Ctrl+C did not end the run"

# One row to spare: the note has it, and the status goes to the title.
run 80 26 "$emesig --audio emesig --level -10"
wait_for "Pure Sinewave [Hit anykey" 10 || fail "emesig: no first prompt on 80x26"
sleep 0.5
title=$(tmux_ display-message -p -t "$session" '#{pane_title}')
[[ $title =~ ^"sound emesig  level -10 dB  no PTT  gaps "[0-9]+$ ]] || fail "emesig: status not in the title: '$title'"
tmux_ send-keys -t "$session" C-c
wait_for "EXIT=130" 10 || fail "emesig: Ctrl+C did not end the run on 80x26"

run 80 30 "$rx --audio emesig.monitor --duration 3"
wait_for "EXIT=1" 20 || fail "emesig-rx: the live run did not end with exit 1 (silence)"
screen=$(tmux_ capture-pane -p -S -200 -t "$session")
view=$(grep -nF "emesig-rx live  input emesig.monitor" <<<"$screen" | cut -d: -f1)
end=$(grep -nE " end characters=0" <<<"$screen" | cut -d: -f1)
[ -n "$view" ] || fail "emesig-rx: the live view is gone at the end"
grep -qE "^carrier" <<<"$screen" || fail "emesig-rx: the view's carrier row is gone"
[ -n "$end" ] && [ -n "$view" ] && ((end > view)) || fail "emesig-rx: no end line after the view"
[ -n "$end" ] && [ "$(sed -n "$((end + 1))p" <<<"$screen")" = "EXIT=1" ] || fail "emesig-rx: more than the end line after the view"

finish live_views
