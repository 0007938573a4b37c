#!/usr/bin/env bash
# Installing into a fresh prefix: the three programs, their manual pages and the report's
# JSON schema; pages that render, and --version of each printing "NAME VERSION".
# Usage: install.sh EMESIG_BINARY BUILD_DIR
source "$(dirname "$0")/lib/checks.bash"
build="$2"
prefix="$work"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

for program in emesig emesig-path emesig-rx; do
  [ -x "$prefix/bin/$program" ] || { fail "$program not installed"; continue; }
  expected="$program $version"
  out=$("$prefix/bin/$program" --version 2>&1)
  code=$?
  [ "$code" = 0 ] && [ "$out" = "$expected" ] || fail "$program --version: exit $code, '$out', not '$expected'"

  page="$prefix/share/man/man1/$program.1"
  [ -f "$page" ] || { fail "no manual page for $program"; continue; }
  text=$(MANWIDTH=80 man -l "$page" 2>"$prefix/man.err")
  [ -s "$prefix/man.err" ] && fail "$program.1 renders with complaints: $(cat "$prefix/man.err")"
  for section in NAME SYNOPSIS OPTIONS EXAMPLES " *Exit status:"; do
    grep -q "^$section" <<<"$text" || fail "$program.1 has no $section section"
  done
  grep -qF -- "--help" <<<"$text" || fail "$program.1 lists no options"
done

schema="$prefix/share/emesig/emesig-rx.schema.json"
[ -f "$schema" ] || fail "the report's JSON schema is not installed"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$schema" 2>/dev/null || fail "installed schema is not JSON"

finish install
