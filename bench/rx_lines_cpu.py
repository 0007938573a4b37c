#!/usr/bin/python3
"""The receiver's CPU on bands full of steady lines, with or without emesig.

Each draw is a file of noise holding 6-11 steady carriers (birdies, beacons) at
-16 to -6 dB in 2500 Hz within the search, and, with --snr, emesig's own signal
at that SNR somewhere among them. Every file is decoded by each emesig-rx given
(one core each, under taskset when there is one), its user+system CPU measured,
and the decoded JSON compared between them: a faster receiver must decode the
same.

  bench/rx_lines_cpu.py BUILD_DIR [--rx EMESIG_RX ...] [--runs N] [--seed S] [--seconds T] [--snr DB]

--rx names the receivers compared (default: BUILD_DIR's own).
"""
import argparse
import json
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from scipy.signal import hilbert

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rx_conditions import read_wav, write_wav  # noqa: E402

RATE = 15385.0
CENTRE = 961.5
# The search reaches 200 Hz either side of its centre; lines are drawn inside it.
REACH_HZ = 190.0
# Lines closer than this are heard as one.
SPACING_HZ = 6.0


def draw_lines(rng, avoid_hz):
    offsets, count = [], rng.randint(6, 11)
    while len(offsets) < count:
        f = rng.uniform(-REACH_HZ, REACH_HZ)
        if all(abs(f - o) > SPACING_HZ for o in offsets + avoid_hz):
            offsets.append(f)
    return [(CENTRE + f, rng.uniform(-16, -6)) for f in offsets]


def make_file(path, rng, seed, a, build, tmp):
    """Noise of unit variance, the lines, and emesig's signal with --snr; returns what was drawn."""
    n = int(a.seconds * RATE)
    x = np.random.default_rng(seed).standard_normal(n)
    t = np.arange(n) / RATE
    per_band = (RATE / 2) / 2500  # noise power in 2500 Hz is 1 / per_band
    drawn = {"lines": []}
    avoid = []
    if a.snr is not None:
        offset = rng.uniform(-150, 150)
        avoid = [offset]
        src = os.path.join(tmp, "src.wav")
        keys = [round(rng.uniform(1, 3), 2)]
        for _ in range(2):
            keys.append(round(keys[-1] + rng.uniform(1, 4), 2))
        subprocess.run([os.path.join(build, "src/emesig"), "--fast", "--keys",
                        ",".join(map(str, keys + [a.seconds])), "--wav", src, "--audio", "none"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s = read_wav(src)[0][:n]
        s = np.concatenate([s, np.zeros(n - len(s))])
        active = s[np.abs(s) > 0.05 * np.max(np.abs(s))]
        s = s / np.sqrt(np.mean(active ** 2)) * np.sqrt(10 ** (a.snr / 10) / per_band)
        # Moved by `offset` as a single-sideband mixer would.
        s = np.real(hilbert(s) * np.exp(2j * np.pi * offset * t))
        x += s
        drawn["signal_hz"] = round(CENTRE + offset, 2)
    for hz, db in draw_lines(rng, avoid):
        amplitude = np.sqrt(2 * 10 ** (db / 10) / per_band)
        x += amplitude * np.cos(2 * np.pi * hz * t + rng.uniform(0, 2 * np.pi))
        drawn["lines"].append((round(hz, 1), round(db, 1)))
    write_wav(path, x, RATE)
    return drawn


def decode(rx, path):
    """The JSON report and the CPU seconds it took."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    pin = ["taskset", "-c", str(os.sched_getaffinity(0).pop())] if shutil.which("taskset") else []
    p = subprocess.run(pin + [rx, "--json", "--quiet", "--expect", "RO", path], capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    try:
        return json.loads(p.stdout), cpu
    except json.JSONDecodeError:
        return {}, cpu


def summary(r):
    exp = r.get("expected") or {}
    return (f"found {int(bool(r.get('signal_found')))} evidence {r.get('code_evidence', 0):7.2f} "
            f"lines {r.get('lines_heard', 0):2d} right {exp.get('correct', 0)}/{exp.get('sent', 0)}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--rx", nargs="+", help="the emesig-rx binaries compared")
    ap.add_argument("--runs", type=int, default=8)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--seconds", type=float, default=120)
    ap.add_argument("--snr", type=float, help="add emesig's signal at this SNR in 2500 Hz")
    a = ap.parse_args()
    rxs = a.rx or [os.path.join(a.build, "src/tools/emesig-rx/emesig-rx")]
    rng = random.Random(a.seed)
    cpu = {rx: [] for rx in rxs}
    differ = 0
    with tempfile.TemporaryDirectory() as d:
        for run in range(a.runs):
            path = os.path.join(d, "band.wav")
            drawn = make_file(path, rng, a.seed * 1000 + run, a, a.build, d)
            reports = []
            for i, rx in enumerate(rxs):
                r, seconds = decode(rx, path)
                cpu[rx].append(seconds)
                reports.append(r)
                print(f"run {run:2d} rx {i}: {seconds:6.2f} s CPU, {summary(r)}", flush=True)
            same = all(json.dumps(r, sort_keys=True) == json.dumps(reports[0], sort_keys=True) for r in reports)
            differ += not same
            print(f"       {len(drawn['lines'])} lines {drawn['lines']}"
                  f"{' signal at %.2f Hz' % drawn['signal_hz'] if 'signal_hz' in drawn else ''}"
                  f"{'' if same else '  REPORTS DIFFER'}", flush=True)
    print()
    print("| receiver | files | CPU mean | CPU min | CPU max |")
    print("|---|---|---|---|---|")
    for i, rx in enumerate(rxs):
        v = cpu[rx]
        print(f"| {i}: {rx} | {len(v)} | {sum(v) / len(v):.2f} s | {min(v):.2f} s | {max(v):.2f} s |")
    if len(rxs) > 1:
        print(f"reports differing between the receivers: {differ} of {a.runs} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
