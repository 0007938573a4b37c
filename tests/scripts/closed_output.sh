#!/bin/bash
# Output to a standard output that was closed is an error with the same exit code as a
# full disk, never lost behind exit 0. Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
emesig="$1"
tools "$2"
dir=$work
"$model" "$dir/m.wav" 20

# name | command writing to standard output
while IFS='|' read -r name command; do
  [ -z "$name" ] && continue
  eval "$command" > /dev/full 2> "$dir/err"; full=$?
  eval "$command" >&- 2> "$dir/err"; closed=$?
  check "$name: a full standard output fails (got $full)" '[ $full -ne 0 ]'
  check "$name: a closed one fails the same way (got $closed, full $full)" '[ $closed -eq $full ]'
  check "$name: says so" '[ -s "$dir/err" ]'
done <<TABLE
path to -|"$path" --no-config "$dir/m.wav" -
rx report|"$rx" --no-config "$dir/m.wav"
rx json|"$rx" --no-config --json "$dir/m.wav"
emesig screen|"$emesig" --no-config --fast --keys 1,2,3,4 --screen -
TABLE

finish closed_output
