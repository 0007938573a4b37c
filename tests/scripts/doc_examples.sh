#!/usr/bin/env bash
# The README's command chains, run as written and in order in one scratch folder with
# the built programs on PATH, so that none can go stale: every line of a ```sh block,
# and the "$ " lines of a ```console block (the output shown there is illustrative and
# not compared). Blocks without either mark need a station (a sound input, a radio) or
# are the quick start itself. Usage: doc_examples.sh EMESIG_BINARY BUILD_DIR
source "$(dirname "$0")/lib/checks.bash"
tools "$2"
readme="$(cd "$(dirname "$0")/../.." && pwd)/README.md"
export PATH="$(dirname "$1"):$(dirname "$path"):$(dirname "$rx"):$PATH"
export XDG_CONFIG_HOME="$work/config"  # no settings file of the user's

# One command a line, continuation lines joined.
awk '
  /^```/ { if (kind != "") { kind = ""; next } kind = substr($0, 4); if (kind == "") kind = "-"; next }
  kind == "sh" || (kind == "console" && (more || /^\$ /)) {
    line = $0
    if (kind == "console" && !more) sub(/^\$ /, "", line)
    more = sub(/\\$/, "", line)
    command = command line
    if (!more) { print command; command = "" }
  }
' "$readme" > "$work/commands"
check "the README has runnable chains" '[ "$(wc -l < "$work/commands")" -ge 6 ]'

while IFS= read -r command; do
  (cd "$work" && bash -o pipefail -c "$command" > "$work/out" 2> "$work/err")
  code=$?
  ((code == 0)) || fail "README: '$command' exits $code: $(head -c 300 "$work/err")"
done < "$work/commands"
check "the decode drew its plot" '[ -s "$work/rx.png" ]'

finish doc_examples
