#!/bin/bash
# Long work shows one self-updating progress line on a terminal's standard error, and
# none when standard error is a pipe or a file. Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
tools "$2"
dir=$work
"$model" "$dir/m.wav" 60

# On a pseudo-terminal (script gives the program one).
script -qefc "\"$rx\" \"$dir/m.wav\"" "$dir/typescript" > /dev/null 2>&1
check "a terminal shows the progress line" 'grep -qE "\] +[0-9]+% " "$dir/typescript"'
check "the line updates in place" 'grep -q $'"'"'\r'"'"' "$dir/typescript"'

# In a pipe: the report and nothing of the bar.
"$rx" "$dir/m.wav" 2>&1 | cat > "$dir/piped"
check "a pipe gets no progress line" '! grep -qE "\] +[0-9]+% " "$dir/piped" && ! grep -q $'"'"'\r'"'"' "$dir/piped"'
check "a pipe still gets the report" '[ -s "$dir/piped" ]'

finish progress
