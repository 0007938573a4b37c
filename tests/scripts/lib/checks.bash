# The shared start of the script tests, sourced: strict mode, a scratch folder removed at
# exit, and a failure count that `finish NAME` turns into one summary line and the exit code.
# A script with more to undo at exit sets its own trap and removes "$work" there too.
set -uo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# check WHAT CONDITION: CONDITION is evaluated; when it is false, WHAT is told as a failure.
check() { eval "$2" || fail "$1"; }
finish() {
  if ((failures)); then
    echo "$1: $failures failed"
    exit 1
  fi
  echo "$1: all checks passed"
  exit 0
}
# tools BUILD_DIR: the built receiving end, as build, rx, path and model.
tools() {
  build=$(cd "$1" && pwd)
  rx=$build/src/tools/emesig-rx/emesig-rx
  path=$build/src/tools/emesig-path/emesig-path
  model=$build/bench/RxModelSignal
}
# refusals COMMAND...: each "name|args" line of standard input is a run of COMMAND ARGS
# (in the current folder) that must be refused before anything is written: exit 2, one
# line on stderr, nothing on stdout and no out.wav.
refusals() {
  local command name args rc
  printf -v command '%q ' "$@"
  while IFS='|' read -r name args; do
    [ -z "$name" ] && continue
    rm -f out.wav
    eval "$command $args" < /dev/null > stdout 2> err; rc=$?
    check "$name: exit 2 (got $rc)" '[ $rc -eq 2 ]'
    check "$name: one stderr line, nothing on stdout" '[ "$(wc -l < err)" -eq 1 ] && [ ! -s stdout ]'
    check "$name: no output file" '[ ! -e out.wav ]'
  done
}
