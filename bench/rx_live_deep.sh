#!/bin/bash
# emesig-rx --audio --deep on a private headless sound server while paplay plays a
# path's recording into its null sink: the CPU of the whole run (capture, live decode
# and the deep searches), its peak memory, each deep result with how long after its
# last minute it was told, and the whole result against --deep on what was recorded.
# Usage: bench/rx_live_deep.sh BUILD [SECONDS] [SNR]
set -u
build=$(cd "${1:?usage: rx_live_deep.sh BUILD [SECONDS] [SNR]}" && pwd)
seconds=${2:-600}
snr=${3:--36}
here=$(cd "$(dirname "$0")" && pwd)
server="$here/../scripts/sound-server.sh"
rx=$build/src/tools/emesig-rx/emesig-rx
dir=$(mktemp -d /tmp/emesig-rxdeep.XXXXXX)
trap 'bash "$server" stop "$dir/server"; rm -rf "$dir"' EXIT

"$build/src/emesig" --fast --keys "1,2,3,$seconds" --wav "$dir/tx.wav" >/dev/null 2>&1
"$build/src/tools/emesig-path/emesig-path" "$dir/tx.wav" "$dir/play.wav" --snr "$snr" --offset 17 --drift 0.5 \
  --delay 0.5 --seed 5 --rate 48000 2>/dev/null

bash "$server" start "$dir/server" || exit 1
eval "$(bash "$server" env "$dir/server")"
run=$((seconds + 6))
/usr/bin/time -f "%U %S %M" -o "$dir/cpu" "$rx" --audio emesig.monitor --deep --duration $run \
  --record "$dir/heard.wav" >"$dir/live.out" 2>"$dir/live.err" &
sleep 1.5
paplay --device=emesig "$dir/play.wav"
wait
cat "$dir/live.err"
"$rx" --deep --json "$dir/heard.wav" >"$dir/file.json"
/usr/bin/python3 - "$dir/live.out" "$dir/cpu" "$run" "$dir/file.json" <<'PY'
import json, sys
deep = []
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) > 2 and f[2] == "deep":
        deep.append(dict(x.split("=", 1) for x in f[3:]) | {"heard": float(f[1])})
user, system, rss = open(sys.argv[2]).read().split()
run = float(sys.argv[3])
for d in deep:
    searched = float(d["minutes"]) * 60
    print(f"  {d['minutes']:>6} min{' (whole)' if d['whole'] == 'yes' else '        '} told at {d['heard']:7.1f} s, "
          f"{d['heard'] - searched:5.1f} s after its end: detected={d['detected']} pfa={d['pfa']} "
          f"statistic={d['statistic']} offset={d['offset']} drift={d['drift']}")
cpu = float(user) + float(system)
print(f"deep results: {len(deep)}")
print(f"CPU: {cpu:.1f} s over {run:.0f} s of audio: {100 * cpu / run:.1f} % of one core; peak RSS {int(rss) / 1024:.0f} MB")
f = json.load(open(sys.argv[4]))
print(f"--deep on the recording: detected={f['detected']} pfa={f['false_alarm_probability']:.3g} "
      f"statistic={f['statistic']:.2f} offset={f['offset_hz']:+.3f}")
PY
