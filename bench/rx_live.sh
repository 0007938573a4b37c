#!/bin/bash
# emesig-rx decoding live from a private headless sound server: its CPU over the run
# and each character's latency, the event line's time stamp against the moment the
# character's last chip was played into the null sink (paplay's start plus where the
# chip lies in the file); then the live decoder's own CPU, its --record replayed.
# Usage: bench/rx_live.sh BUILD [SECONDS] [SNR]
set -u
build=$(cd "${1:?usage: rx_live.sh BUILD [SECONDS] [SNR]}" && pwd)
seconds=${2:-60}
snr=${3:--14}
here=$(cd "$(dirname "$0")" && pwd)
server="$here/../scripts/sound-server.sh"
rx=$build/src/tools/emesig-rx/emesig-rx
dir=$(mktemp -d /tmp/emesig-rxbench.XXXXXX)
trap 'bash "$server" stop "$dir/server"; rm -rf "$dir"' EXIT

"$build/bench/RxModelSignal" "$dir/tx.wav" "$seconds" 1 2 3
"$build/src/tools/emesig-path/emesig-path" "$dir/tx.wav" "$dir/play.wav" --snr "$snr" --offset 17 --drift 0.5 \
  --delay 0.5 --seed 5 --rate 48000 2>/dev/null
# Where each character lies in the file, through the same live path.
"$rx" --replay "$dir/play.wav" >"$dir/file.out"

bash "$server" start "$dir/server" || exit 1
eval "$(bash "$server" env "$dir/server")"
/usr/bin/time -f "%U %S" -o "$dir/cpu" "$rx" --audio emesig.monitor --duration $((seconds + 6)) --record "$dir/heard.wav" >"$dir/live.out" 2>"$dir/live.err" &
sleep 1.5
played=$(date +%s.%N)
paplay --device=emesig "$dir/play.wav"
wait
# The live decoder alone, without the sound client: what it heard, replayed in its own time.
/usr/bin/time -f "%U %S" -o "$dir/replay.cpu" "$rx" --replay "$dir/heard.wav" >/dev/null
/usr/bin/python3 - "$dir/file.out" "$dir/live.out" "$played" "$dir/cpu" $((seconds + 6)) "$dir/replay.cpu" <<'PY'
import sys, datetime, statistics
def chars(path):
    out = []
    for line in open(path):
        f = line.split()
        if len(f) > 2 and f[2] == "character":
            kv = dict(x.split("=", 1) for x in f[3:])
            wall = datetime.datetime.strptime(f[0], "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc).timestamp()
            length = (3 + sum(63 + 7 * (b == "1") for b in kv["bits"])) * 128 / 15385.0
            out.append((float(kv["at"]), length, wall, kv["char"]))
    return out
file, live = chars(sys.argv[1]), chars(sys.argv[2])
played, (user, system), run = float(sys.argv[3]), map(float, open(sys.argv[4]).read().split()), float(sys.argv[5])
if not live:
    sys.exit("no character was decoded live")
# The capture started before the playback: match on the offset between the two timelines.
offset = statistics.median(l[0] - min(file, key=lambda f: abs(f[0] - l[0] + live[0][0] - file[0][0]))[0] for l in live)
lat = []
# A character the file's end cut short has no place in the file: it is left out.
live = [l for l in live if min(abs(x[0] + offset - l[0]) for x in file) < 0.5]
for at, length, wall, c in live:
    f = min(file, key=lambda x: abs(x[0] + offset - at))
    lat.append(wall - (played + f[0] + f[1]))
# Those the acquisition decided come all at once with the first; after that each is told alone.
told = [x for x, l in zip(lat, live) if l[2] > live[0][2] + 0.01] or lat
for x, l in zip(lat, live):
    print(f"  {l[3]} at {l[0]:7.3f} s: told {x:5.2f} s after its last chip was played")
print(f"characters: {len(live)} live, {len(file)} in the file")
print(f"latency after the lock (s): median {statistics.median(told):.2f}, max {max(told):.2f}; first character {lat[0]:.2f}")
print(f"CPU: {user + system:.2f} s over {run:.0f} s of audio: {100 * (user + system) / run:.1f} % of one core")
replay = sum(map(float, open(sys.argv[6]).read().split()))
print(f"the live decoder alone (its record replayed): {1000 * replay / run:.1f} ms of CPU per second of audio")
PY
