#!/bin/bash
# The settings file all three programs read: a setting acts as its option does, the
# command line wins, --no-config and a missing default read nothing, and a file named
# but unusable is refused. Args: EMESIG_BINARY BUILD_DIR.
source "$(dirname "$0")/lib/checks.bash"
emesig="$1"
tools "$2"
dir=$work
mkdir -p "$dir/xdg/emesig" "$dir/home/.config/emesig"
settings="$dir/xdg/emesig/emesig.conf"
printf '# station\nseed = 7\nsnr = -10\nlevel = -6\ntx = "JO62qm"\n' > "$settings"
"$model" "$dir/m.wav" 20

export XDG_CONFIG_HOME="$dir/xdg" HOME="$dir/home"
"$path" "$dir/m.wav" "$dir/file.wav" 2> /dev/null
"$path" --no-config --seed 7 --snr -10 "$dir/m.wav" "$dir/typed.wav" 2> /dev/null
check "a setting acts as its option" 'cmp -s "$dir/file.wav" "$dir/typed.wav"'
"$path" --seed 8 "$dir/m.wav" "$dir/wins.wav" 2> /dev/null
"$path" --no-config --seed 8 --snr -10 "$dir/m.wav" "$dir/typed8.wav" 2> /dev/null
check "the command line wins" 'cmp -s "$dir/wins.wav" "$dir/typed8.wav"'
"$path" --no-config "$dir/m.wav" "$dir/none.wav" 2> /dev/null
check "--no-config reads nothing" '! cmp -s "$dir/none.wav" "$dir/file.wav"'

# Each program shows what it took, and only its own settings.
while IFS='|' read -r program has hasnot; do
  out=$("${!program}" --show-config 2> "$dir/err"); rc=$?
  check "$program --show-config exits 0 (got $rc)" '[ $rc -eq 0 ] && [ ! -s "$dir/err" ]'
  check "$program shows $has" 'grep -qx "$has" <<<"$out"'
  check "$program leaves $hasnot to the others" '! grep -q "^$hasnot" <<<"$out"'
done <<'TABLE'
emesig|level=-6|snr
path|snr=-10|level
rx|tx="JO62qm"|seed
TABLE
out=$("$path" --show-config --snr -3)
check "--show-config gives the command line's value" 'grep -qx "snr=-3" <<<"$out"'

# Without XDG_CONFIG_HOME the file is looked for under ~/.config.
cp "$settings" "$dir/home/.config/emesig/emesig.conf"
out=$(env -u XDG_CONFIG_HOME "$path" --show-config)
check "~/.config/emesig/emesig.conf is the default" 'grep -qx "seed=7" <<<"$out"'
out=$(XDG_CONFIG_HOME="$dir/nowhere" "$path" --show-config); rc=$?
check "a missing default file is no error" '[ $rc -eq 0 ] && ! grep -q "seed" <<<"$out"'

# A file that is named but cannot be used: exit 2 and one line.
printf 'snr = [[[\n' > "$dir/bad.conf"
while IFS='|' read -r name args; do
  eval "\"$path\" $args \"$dir/m.wav\" \"$dir/o.wav\"" > "$dir/out" 2> "$dir/err"; rc=$?
  check "$name: exit 2 (got $rc)" '[ $rc -eq 2 ]'
  check "$name: one line" '[ "$(wc -l < "$dir/err")" -eq 1 ]'
done <<TABLE
missing file|--config "$dir/absent.conf"
bad value|--config "$dir/bad.conf"
both ways|--config "$settings" --no-config
TABLE

finish settings
