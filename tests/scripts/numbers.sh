#!/bin/bash
# Numbers on the command line are plain decimals in all three programs: hex, octal's
# leading zero, spaces and words the C library would read are refused (exit 2, one line),
# or, for leading zeros, read as decimal. Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
emesig="$1"
tools "$2"
dir=$work
moon=(--moon-info --at 2026-12-20T18:00Z --tx JO62)

while IFS='|' read -r name program args; do
  [ -z "$name" ] && continue
  eval "\"\$$program\" --no-config $args" > "$dir/out" 2> "$dir/err"; rc=$?
  check "$name: exit 2 (got $rc)" '[ $rc -eq 2 ]'
  check "$name: one line saying why" '[ "$(wc -l < "$dir/err")" -eq 1 ] && grep -q "not a decimal number" "$dir/err"'
done <<'TABLE'
hex MHz|path|"${moon[@]}" --mhz 0x90
leading space|path|"${moon[@]}" --mhz ' 144'
trailing space|path|"${moon[@]}" --mhz '144 '
hex level|emesig|--fast --keys 1 --level 0x10
hex seed|path|--seed 0x10 in.wav out.wav
hex search|rx|--search 0x10 in.wav
TABLE

out=$("$path" --no-config --seed 010 --show-config)
check "a leading zero is decimal, not octal" 'grep -qx "seed=10" <<<"$out"'
"$path" --no-config "${moon[@]}" --mhz 144.0 > /dev/null; rc=$?
check "a plain decimal is taken (got $rc)" '[ $rc -eq 0 ]'

finish numbers
