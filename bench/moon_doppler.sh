#!/bin/bash
# The Moon's Doppler against an independent ephemeris: the geocentric range rate
# of emesig's ephemeris (and of the short series alone) against the Swiss
# Ephemeris' Moon file (from JPL's DE431), at random moments, and what the
# difference does to an echo's Doppler per band (2 f dv / c, both legs alike).
# Installs swetest and its data with apt-get when missing (never run by CI).
# Usage: bench/moon_doppler.sh BUILD [CASES] [FIRST_YEAR LAST_YEAR]
set -euo pipefail
build=${1:?build directory}
cases=${2:-300}
first=${3:-2026}
last=${4:-2032}
ephe=/usr/share/libswe/ephe
if ! command -v swetest > /dev/null || [ ! -e "$ephe/semo_18.se1" ]; then
  apt-get install -y -qq swetest swe-basic-data > /dev/null
fi
python3 - "$build/bench/moon_ephemeris" "$cases" "$first" "$last" "$ephe" <<'PY'
import random, subprocess, sys
tool, cases, first, last, ephe = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
AU, DAY, C = 149597870700.0, 86400.0, 299792458.0
rng = random.Random(20261220)
start = 2451545.0 + (first - 2000) * 365.25
end = 2451545.0 + (last + 1 - 2000) * 365.25
moments = [rng.uniform(start, end) for _ in range(cases)]
ours = subprocess.run([tool], input="\n".join(f"{jd:.8f}" for jd in moments), capture_output=True, text=True,
                      check=True).stdout.split("\n")
full, short = [], []
for jd, line in zip(moments, ours):
    out = subprocess.run(["swetest", f"-bj{jd:.8f}", "-p1", "-fRss", "-j2000", "-icrs", "-speed", "-true", "-ep",
                          "-eswe", f"-edir{ephe}", "-head"], capture_output=True, text=True, check=True).stdout.split()
    reference = float(out[-1]) * AU / DAY  # distance's rate, AU/day
    _, elp, moon98, _ = map(float, line.split())
    full.append(elp - reference)
    short.append(moon98 - reference)
def worst(v): return max(abs(x) for x in v)
def p95(v): return sorted(abs(x) for x in v)[int(0.95 * len(v)) - 1]
print(f"{cases} moments {first}-{last}, geocentric range rate against DE431 (Swiss Ephemeris):")
print(f"  full series (emesig): worst {worst(full):.4f} m/s, 95% within {p95(full):.4f} m/s")
print(f"  short series alone:   worst {worst(short):.4f} m/s, 95% within {p95(short):.4f} m/s")
print("| band MHz | echo Doppler error, worst | 95 % within | short series alone, worst |")
print("|---:|---:|---:|---:|")
for mhz in (50, 144, 432, 1296, 2304, 3400, 5760, 10368):
    k = 2 * mhz * 1e6 / C
    print(f"| {mhz} | {k * worst(full):.3f} Hz | {k * p95(full):.3f} Hz | {k * worst(short):.3f} Hz |")
PY
