#!/bin/bash
# Long work shows one self-updating progress line on a terminal's standard error, and
# none when standard error is a pipe or a file, nor with --quiet; emesig --quiet says
# no notes but still its errors. Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
emesig=$1
tools "$2"
dir=$work
"$model" "$dir/m.wav" 60
bar='\] +[0-9]+% '
shows_bar() { grep -qE "$bar" "$1"; }
# A terminal ends its lines with \r\n, so only a pipe's output is free of \r.
no_bar() { ! grep -qE "$bar" "$1"; }
no_bar_piped() { ! grep -qE "$bar" "$1" && ! grep -q $'\r' "$1"; }

# On a pseudo-terminal (script gives the program one).
script -qefc "\"$rx\" \"$dir/m.wav\"" "$dir/typescript" > /dev/null 2>&1
check "a terminal shows the progress line" 'grep -qE "$bar" "$dir/typescript"'
check "the line updates in place" 'grep -q $'"'"'\r'"'"' "$dir/typescript"'
script -qefc "\"$rx\" --quiet \"$dir/m.wav\"" "$dir/quiet" > /dev/null 2>&1
check "emesig-rx --quiet: no line on a terminal, the report all the same" 'no_bar "$dir/quiet" && grep -q "file .*m.wav: " "$dir/quiet"'

# In a pipe: the report and nothing of the bar.
"$rx" "$dir/m.wav" 2>&1 | cat > "$dir/piped"
check "a pipe gets no progress line" 'no_bar_piped "$dir/piped"'
check "a pipe still gets the report" '[ -s "$dir/piped" ]'

# emesig-path over a quarter of an hour of audio, seconds of work: a line on a
# terminal; none in a pipe or with --quiet, seen over the first seconds of the same work.
"$model" "$dir/long.wav" 900
script -qefc "\"$path\" \"$dir/long.wav\" \"$dir/out.wav\" --snr -10" "$dir/path.tty" > /dev/null 2>&1
check "emesig-path: a terminal shows the line, with the time left" \
  'shows_bar "$dir/path.tty" && grep -qE "left" "$dir/path.tty"'
check "emesig-path: the file is written all the same" '[ -s "$dir/out.wav" ]'
timeout 3 script -qefc "\"$path\" \"$dir/long.wav\" \"$dir/q.wav\" --quiet" "$dir/path.quiet" > /dev/null 2>&1 &
quiet=$!
timeout 3 "$path" "$dir/long.wav" "$dir/p.wav" 2>&1 | cat > "$dir/path.piped"
wait $quiet
check "emesig-path --quiet: no line on a terminal" 'no_bar "$dir/path.quiet"'
check "emesig-path: a pipe gets no line" 'no_bar_piped "$dir/path.piped"'
"$model" "$dir/short.wav" 10
script -qefc "\"$path\" \"$dir/short.wav\" \"$dir/s.wav\"" "$dir/short.tty" > /dev/null 2>&1
check "emesig-path: work of a moment draws no line" 'no_bar "$dir/short.tty"'

# emesig --quiet: a note (live sound in virtual time is ignored) goes unsaid, an error is told.
"$emesig" --fast --keys 1,2,3,4 --audio x --screen /dev/null 2> "$dir/noted" > /dev/null
"$emesig" --fast --keys 1,2,3,4 --audio x --screen /dev/null --quiet 2> "$dir/unnoted" > /dev/null
check "emesig says its note without --quiet" 'grep -q "is ignored" "$dir/noted"'
check "emesig --quiet says no note" '[ ! -s "$dir/unnoted" ]'
"$emesig" --fast --keys 1,2,3,4 --quiet --wav /nonexistent/x.wav 2> "$dir/error" > /dev/null
check "emesig --quiet still says its errors" '[ -s "$dir/error" ]'

finish progress
